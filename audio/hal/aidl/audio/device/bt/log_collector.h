#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
class AudioMetric;
}

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::log_collector {

// Bluetooth usage time per codec: a stopwatch runs from the enable of a
// Bluetooth mode to the disable of the same mode; a session of at least one
// second becomes a Bluetooth usage atom. Called under the Bluetooth
// device's device mutex.
class LogCollecter : public utils::Dumpable {
 public:
  using Clock = utils::Timer::Clock;

  explicit LogCollecter(metric::AudioMetric* metric, Clock clock = std::chrono::steady_clock::now)
      : metric_(metric), timer_(std::move(clock)) {}

  // 1 SBC, 2 AAC, 3 Opus, 4 LC3 (both LE modes), else 0.
  static int ToCodec(const std::string& mode);

  void LogEnable(const std::string& mode);
  void LogDisable(const std::string& mode);
  void Dump(const utils::DumpsysInfo& info) override;

 private:
  metric::AudioMetric* const metric_;
  std::mutex mutex_;
  std::string mode_;
  utils::Timer timer_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt::log_collector
