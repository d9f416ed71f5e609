#pragma once

#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// TI TAS25xx amplifiers: ramp rate and playback volume as integer controls,
// one per side. A ramp time t ms maps to 250 - t / 4 (0..1000 ms). Without
// a mixer reads give their defaults and writes fail.
class Tas25xxThrottle : public AmplifierThrottle {
 public:
  static constexpr int kDefaultDigitalVolume = 110;
  static constexpr int kDefaultPcmRamp = 250;
  static constexpr int kRampStepMs = 4;

  Tas25xxThrottle(utils::mixer::Mixer* mixer, std::string codec_name)
      : mixer_(mixer), codec_name_(std::move(codec_name)) {}

  int getDigitalVolumeConfig(const std::string& text) override;
  int getPcmRampConfig(const std::string& text) override;
  int GetOverallSpeakerPcmRamp() override;
  bool SetSpeakersPcmRamp(int value) override;
  int GetOverallDigitalVolume() override;
  bool SetDigitalVolumes(int value) override;
  std::string getCodecName() override { return codec_name_; }

 private:
  int ReadFirst(const char* left, const char* right, int fallback, const char* operation);
  bool WriteBoth(const char* left, const char* right, int value, const char* operation);

  utils::mixer::Mixer* const mixer_;
  const std::string codec_name_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
