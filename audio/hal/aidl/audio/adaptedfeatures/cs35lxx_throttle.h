#pragma once

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// Cirrus Logic CS35L41/CS35L43 amplifiers: the soft ramp as enumerated
// controls ("PCM Soft Ramp", "R PCM Soft Ramp"), the volume as integer
// controls ("Digital PCM Volume", "R Digital PCM Volume"). Without a mixer
// reads give their defaults and writes fail.
class Cs35lxxThrottle : public AmplifierThrottle {
 public:
  static constexpr int kDefaultDigitalVolume = 817;

  Cs35lxxThrottle(utils::mixer::Mixer* mixer, std::string codec_name)
      : mixer_(mixer), codec_name_(std::move(codec_name)) {}

  int getDigitalVolumeConfig(const std::string& text) override;
  int getPcmRampConfig(const std::string& text) override;
  int GetOverallSpeakerPcmRamp() override;
  bool SetSpeakersPcmRamp(int value) override;
  int GetOverallDigitalVolume() override;
  bool SetDigitalVolumes(int value) override;
  std::string getCodecName() override { return codec_name_; }

 private:
  utils::mixer::Mixer* const mixer_;
  const std::string codec_name_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
