#pragma once

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// TI TAS25xx amplifiers: ramp rate and playback volume as integer controls,
// one per side. A ramp time t ms maps to 250 - t / 4 (0..1000 ms).
class Tas25xxThrottle : public MixerAmplifierThrottle {
 public:
  static constexpr int kDefaultDigitalVolume = 110;
  static constexpr int kDefaultPcmRamp = 250;
  static constexpr int kRampStepMs = 4;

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
