#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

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

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
