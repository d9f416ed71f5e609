// Measures the time between a Start and the following Stop, with started_ deciding which of the
// two calls is accepted. The result is computed once, in Stop, so a running timer still reports
// the previous run.
#define LOG_TAG "AHal::Timer"

#include "audio/hal/aidl/utils/timer/timer.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::utils {

Timer::Timer(Clock clock) : clock_(std::move(clock)) {}

Timer::TimePoint Timer::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void Timer::Start() {
  if (started_) {
    LOG(ERROR) << __func__ << ": timer already started.";
    return;
  }
  start_ = Now();
  started_ = true;
}

void Timer::Stop() {
  if (!started_) {
    LOG(ERROR) << __func__ << ": timer isn't started";
    return;
  }
  stop_ = Now();
  // The cast cuts towards zero: 1999 microseconds count as 1 ms.
  elapsed_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(stop_ - start_).count();
  started_ = false;
}

void Timer::Reset() {
  started_ = false;
  start_ = stop_ = TimePoint{};
  elapsed_ms_ = 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
