#pragma once

#include <atomic>
#include <chrono>

#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::testing {

// A steady clock that moves only when told. Thread-safe.
class FakeSteadyClock {
 public:
  Timer::Clock AsClock() {
    return [this] { return Now(); };
  }
  Timer::TimePoint Now() const { return Timer::TimePoint(std::chrono::milliseconds(now_ms_.load())); }
  void Advance(std::chrono::milliseconds by) { now_ms_ += by.count(); }

 private:
  std::atomic<int64_t> now_ms_{1000};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::testing
