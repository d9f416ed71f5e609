#pragma once

#include <string>

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// Battery mitigation on the mixer, built from the feature
// "BatteryMitigation"; a battery-mitigation listener of the battery
// information provider. The mixer writes come with the monitoring
// subsystem.
class BatteryMitigationControl : public utils::adaptedinfo::BatteryMitigationListener {
 public:
  explicit BatteryMitigationControl(utils::mixer::Mixer& mixer) : mixer_(mixer) {}
  void SetArguments(const std::string& arguments, const std::string& codec) {
    arguments_ = arguments;
    codec_ = codec;
  }
  void OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation) override {}
  const std::string& arguments() const { return arguments_; }
  const std::string& codec() const { return codec_; }
  utils::mixer::Mixer& mixer() { return mixer_; }

 private:
  utils::mixer::Mixer& mixer_;
  std::string arguments_;
  std::string codec_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
