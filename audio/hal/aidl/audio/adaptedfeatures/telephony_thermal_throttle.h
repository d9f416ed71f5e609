#pragma once

#include <string>

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

struct TelephonyThermalThrottleConfig {
  std::string type;
  std::string name;
};

// Telephony thermal throttle, built from the feature "ThermalThrottle"; a
// thermal listener. The throttling comes with the monitoring subsystem.
class TelephonyThermalThrottle : public utils::adaptedinfo::ThermalInfoListener {
 public:
  explicit TelephonyThermalThrottle(TelephonyThermalThrottleConfig config)
      : ThermalInfoListener(config.type, config.name), config_(std::move(config)) {}
  void OnThrottlingSeverityChanged(int) override {}
  const TelephonyThermalThrottleConfig& config() const { return config_; }

 private:
  const TelephonyThermalThrottleConfig config_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
