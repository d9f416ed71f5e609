#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {

// The speaker amplifiers' PCM volume ramp and digital volume, read and
// written through mixer controls. Called with the battery mitigation
// control's mutex held.
class AmplifierThrottle {
 public:
  virtual ~AmplifierThrottle() = default;
  // Register values from configuration texts; -1 for text that is no number.
  virtual int getDigitalVolumeConfig(const std::string& text) = 0;
  virtual int getPcmRampConfig(const std::string& text) = 0;
  virtual int GetOverallSpeakerPcmRamp() = 0;
  virtual bool SetSpeakersPcmRamp(int value) = 0;
  virtual int GetOverallDigitalVolume() = 0;
  virtual bool SetDigitalVolumes(int value) = 0;
  virtual std::string getCodecName() = 0;
};

// An amplifier whose controls live on one mixer. Without a mixer reads give
// their defaults and writes fail.
class MixerAmplifierThrottle : public AmplifierThrottle {
 public:
  MixerAmplifierThrottle(utils::mixer::Mixer* mixer, std::string codec_name)
      : mixer_(mixer), codec_name_(std::move(codec_name)) {}
  std::string getCodecName() override { return codec_name_; }

 protected:
  // The first of `controls` that reads as an integer, else `fallback`.
  int ReadFirstInteger(std::initializer_list<const char*> controls, int fallback,
                       const char* operation);
  // Writes `value` to each of `controls` in turn; false at the first failure.
  bool WriteIntegers(std::initializer_list<const char*> controls, int value,
                     const char* operation);
  // A configured volume: -1 for text that is no number, `fallback` for a
  // negative one.
  static int VolumeConfig(const std::string& text, int fallback);

  utils::mixer::Mixer* const mixer_;

 private:
  const std::string codec_name_;
};

// Decimal, or hexadecimal after "0x"/"0X"; leading blanks skipped; the whole
// text must be a number within 32 bits.
std::optional<int32_t> ParseConfigInteger(const std::string& text);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
