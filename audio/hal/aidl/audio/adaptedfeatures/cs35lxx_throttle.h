#pragma once

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// Cirrus Logic CS35L41/CS35L43 amplifiers: the soft ramp as enumerated
// controls ("PCM Soft Ramp", "R PCM Soft Ramp"), the volume as integer
// controls ("Digital PCM Volume", "R Digital PCM Volume").
class Cs35lxxThrottle : public MixerAmplifierThrottle {
 public:
  static constexpr int kDefaultDigitalVolume = 817;

  using MixerAmplifierThrottle::MixerAmplifierThrottle;

  int getDigitalVolumeConfig(const std::string& text) override {
    return VolumeConfig(text, kDefaultDigitalVolume);
  }
  int getPcmRampConfig(const std::string& text) override;
  int GetOverallSpeakerPcmRamp() override;
  bool SetSpeakersPcmRamp(int value) override;
  int GetOverallDigitalVolume() override;
  bool SetDigitalVolumes(int value) override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
