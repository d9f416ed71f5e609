#pragma once

#include <cstdint>
#include <string>

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct PlaybackThermalThrottleConfig {
  std::string thermistor_name;
  std::string thermistor_type;
  std::string throttling_severity;
  int32_t poll_wait_ms = 0;
  int32_t speaker_power_poll_wait_ms = 0;
};

// Playback thermal throttle by thermistor temperature, built from the
// feature "PlaybackThermalThrottle"; a thermal listener. The throttling
// comes with the monitoring subsystem.
class PlaybackThermalThrottleByTemperature : public utils::adaptedinfo::ThermalInfoListener {
 public:
  PlaybackThermalThrottleByTemperature(utils::adaptedinfo::ThermalInfo& thermal_info,
                                       PlaybackThermalThrottleConfig config)
      : ThermalInfoListener(config.thermistor_type, config.thermistor_name),
        thermal_info_(thermal_info),
        config_(std::move(config)) {}
  bool Initialize() { return true; }
  void OnThrottlingSeverityChanged(int) override {}
  const PlaybackThermalThrottleConfig& config() const { return config_; }
  utils::adaptedinfo::ThermalInfo& thermal_info() { return thermal_info_; }

 private:
  utils::adaptedinfo::ThermalInfo& thermal_info_;
  const PlaybackThermalThrottleConfig config_;
};

// Playback thermal throttle by speaker power, polled every `poll_wait_ms`.
class PlaybackThermalThrottleBySpeakerPower {
 public:
  explicit PlaybackThermalThrottleBySpeakerPower(int32_t poll_wait_ms)
      : poll_wait_ms_(poll_wait_ms) {}
  bool Initialize() { return true; }
  int32_t poll_wait_ms() const { return poll_wait_ms_; }

 private:
  const int32_t poll_wait_ms_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
