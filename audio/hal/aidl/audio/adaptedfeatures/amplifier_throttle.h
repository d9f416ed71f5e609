#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Decimal, or hexadecimal after "0x"/"0X"; leading blanks skipped; the whole
// text must be a number within 32 bits.
std::optional<int32_t> ParseConfigInteger(const std::string& text);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
