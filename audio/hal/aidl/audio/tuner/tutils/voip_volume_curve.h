#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/hal/aidl/audio/platform_config.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

// Turns a VoIP stream volume (0.0 .. 1.0) on an output device into the
// voice module's volume step: the first step whose threshold reaches the
// volume. Seven steps have built-in curves; the platform configuration's
// curves replace or add per device. Owned by one telephony tuner and used
// under its lock; the two flags are set by that tuner.
class VoipVolumeCurve {
 public:
  using Curves = std::map<VoipDevice, std::vector<double>>;

  VoipVolumeCurve(int32_t steps, const Curves& configured);

  // 0 for an empty device name, a volume outside 0.0 .. 1.0 or a device
  // without a curve.
  int32_t GetVolumeIndex(const std::string& device, double volume) const;
  void Dump(const utils::DumpsysInfo& info) const;

  // While a Bluetooth hearing aid is the voice sink.
  void set_hearing_aid(bool on) { hearing_aid_ = on; }
  // While the telephony thermal throttle holds: the top step is not used.
  void set_thermal_throttled(bool on) { thermal_throttled_ = on; }

 private:
  void UpdateVolumeCurve(VoipDevice device, const std::vector<double>& thresholds);
  VoipDevice ToVoipDevice(const std::string& device) const;

  std::unordered_map<VoipDevice, std::vector<double>> curves_;
  const int32_t steps_;
  bool hearing_aid_ = false;
  bool thermal_throttled_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
