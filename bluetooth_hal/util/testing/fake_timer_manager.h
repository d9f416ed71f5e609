#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::util::testing {

// A timer manager on a virtual clock: nothing runs until the test calls
// Advance(), which runs every due callback on the calling thread, earliest
// first (equal deadlines by address). Callbacks may Schedule or Cancel.
class FakeTimerManager : public TimerManager {
 public:
  bool Schedule(Timer* timer, const std::function<void()>& callback,
                std::chrono::milliseconds delay) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[timer] = {now_ + delay, callback};
    return true;
  }
  bool Cancel(Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.erase(timer) > 0;
  }
  bool IsScheduled(Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.contains(timer);
  }

  void Advance(std::chrono::milliseconds by) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto target = now_ + by;
    while (true) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.deadline <= target &&
            (due == timers_.end() || it->second.deadline < due->second.deadline)) {
          due = it;
        }
      }
      if (due == timers_.end()) break;
      now_ = due->second.deadline;
      auto callback = std::move(due->second.callback);
      timers_.erase(due);
      lock.unlock();
      callback();
      lock.lock();
    }
    now_ = target;
  }

  // Delay left before `timer` runs, if it is scheduled.
  std::optional<std::chrono::milliseconds> TimeLeft(Timer* timer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = timers_.find(timer);
    if (it == timers_.end()) return std::nullopt;
    return it->second.deadline - now_;
  }

 private:
  struct Entry {
    std::chrono::milliseconds deadline;
    std::function<void()> callback;
  };
  std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::map<Timer*, Entry> timers_;  // ordered by address
};

}  // namespace bluetooth_hal::util::testing
