#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vendor::zorbel::quenlith::audio::hal::utils {

// A stopwatch on the steady clock (or on the clock it is given, for tests).
// Start() on a running timer and Stop() on a stopped one log an error and
// change nothing; the elapsed time of the last run stays readable after
// Stop(). Not thread-safe: the owner's lock guards it.
class Timer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // An empty clock reads std::chrono::steady_clock.
  explicit Timer(Clock clock = {});

  void Start();
  void Stop();
  // Back to stopped with nothing elapsed.
  void Reset();
  bool IsStarted() const { return started_; }
  // Whole milliseconds of the last completed run.
  int64_t GetElapsedMs() const { return elapsed_ms_; }

 private:
  TimePoint Now() const;

  Clock clock_;
  bool started_ = false;
  TimePoint start_{};
  TimePoint stop_{};
  int64_t elapsed_ms_ = 0;
};

// Waits on `cv` (with `lock` held) for up to `duration` or until `done()`.
// Threads that wait for time take one so that tests run without real time;
// an empty waiter waits on the condition variable for real.
using ConditionWaiter =
    std::function<void(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::chrono::milliseconds duration, const std::function<bool()>& done)>;

inline void WaitFor(const ConditionWaiter& waiter, std::condition_variable& cv,
                    std::unique_lock<std::mutex>& lock, std::chrono::milliseconds duration,
                    const std::function<bool()>& done) {
  if (waiter) {
    waiter(cv, lock, duration, done);
  } else {
    cv.wait_for(lock, duration, done);
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
