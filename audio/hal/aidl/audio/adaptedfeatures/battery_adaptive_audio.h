#pragma once

#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct BatteryAdaptiveAudioConfig {
  std::string type;
  std::string name;
  std::string strategy;
};

// Battery-adaptive audio: built from the feature "BatteryThrottle". The
// throttling itself comes with the monitoring subsystem.
class BatteryAdaptiveAudio {
 public:
  explicit BatteryAdaptiveAudio(BatteryAdaptiveAudioConfig config) : config_(std::move(config)) {}
  bool Initialize() { return true; }
  const BatteryAdaptiveAudioConfig& config() const { return config_; }

 private:
  const BatteryAdaptiveAudioConfig config_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
