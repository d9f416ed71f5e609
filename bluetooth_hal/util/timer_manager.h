#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::util {

class Timer;

// Process-wide one-shot timers run from one timerfd. A timer is identified by
// the address of a Timer object its caller owns. Callbacks run on the task
// worker thread without the manager's lock, so they may Schedule or Cancel.
// Every method is thread-safe.
class TimerManager {
 public:
  static TimerManager& GetManager();

  virtual ~TimerManager() = default;
  // Runs `callback` once after `delay`. Returns false when the timer could not
  // be armed.
  virtual bool Schedule(Timer* timer, const std::function<void()>& callback,
                        std::chrono::milliseconds delay) = 0;
  // True when the timer was scheduled; it will not run any more.
  virtual bool Cancel(Timer* timer) = 0;
  virtual bool IsScheduled(Timer* timer) = 0;
};

// A handle whose address names one timer of the manager. Cancels itself when
// destroyed so a reused address never inherits a stale deadline.
class Timer {
 public:
  explicit Timer(TimerManager& manager = TimerManager::GetManager()) : manager_(manager) {}
  ~Timer() {
    if (manager_.IsScheduled(this)) manager_.Cancel(this);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Schedule(const std::function<void()>& callback, std::chrono::milliseconds delay) {
    return manager_.Schedule(this, callback, delay);
  }
  bool Cancel() { return manager_.Cancel(this); }
  bool IsScheduled() { return manager_.IsScheduled(this); }

 private:
  TimerManager& manager_;
};

class TimerManagerImpl : public TimerManager {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `now` reads the clock deadlines are kept on; tests pass a fake one.
  explicit TimerManagerImpl(Clock now = [] { return std::chrono::steady_clock::now(); });
  ~TimerManagerImpl() override;

  bool Schedule(Timer* timer, const std::function<void()>& callback,
                std::chrono::milliseconds delay) override;
  bool Cancel(Timer* timer) override;
  bool IsScheduled(Timer* timer) override;

  // The relative time the descriptor was last armed for; zero when disarmed.
  // (An alarm-clock timerfd keeps reporting its old expiry after a disarm.)
  std::chrono::nanoseconds ArmedTimeForTesting();

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct TimerEvent {
    TimePoint deadline;
    std::function<void()> callback;
  };
  struct OrderEntry {
    TimePoint deadline;
    Timer* timer;
    std::function<void()> callback;
    bool operator<(const OrderEntry& other) const {
      if (deadline != other.deadline) return deadline < other.deadline;
      return std::less<Timer*>()(timer, other.timer);
    }
  };
  struct TimerMessage {
    uint32_t type = 0;
  };
  struct TaskMessage {
    uint32_t type = 0;
  };
  static constexpr uint32_t kWait = 1;
  static constexpr uint32_t kRunDueTimers = 1;

  void HandleTimerMessage(TimerMessage message);
  void HandleTaskMessage(TaskMessage message);
  bool ArmLocked() REQUIRES(mutex_);
  void RemoveOrderEntriesLocked(Timer* timer, TimePoint deadline) REQUIRES(mutex_);

  const Clock now_;
  std::mutex mutex_;
  android::base::unique_fd timer_fd_ GUARDED_BY(mutex_);
  std::chrono::nanoseconds armed_for_ GUARDED_BY(mutex_){0};
  android::base::unique_fd epoll_fd_;
  android::base::unique_fd stop_fd_;  // eventfd that wakes epoll_wait on destruction
  std::atomic<bool> running_{false};
  std::unordered_map<Timer*, TimerEvent> timers_ GUARDED_BY(mutex_);
  std::multiset<OrderEntry> order_ GUARDED_BY(mutex_);
  // Declared last: joined first, while everything they use still exists. A
  // worker being destroyed drops what is posted to it.
  Worker<TaskMessage> task_worker_;
  Worker<TimerMessage> timer_worker_;
};

}  // namespace bluetooth_hal::util
