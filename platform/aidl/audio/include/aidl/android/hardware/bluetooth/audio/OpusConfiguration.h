/*
 * Holds Opus parameters as a comparable value and renders them as one line of text. Both the A2DP
 * and the LE-audio unions use this struct.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/ChannelMode.h>
#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// Opus stream parameters (A2DP and LE audio).
struct OpusConfiguration {
  int32_t samplingFrequencyHz = 0;
  int32_t frameDurationUs = 0;
  int32_t octetsPerFrame = 0;
  int8_t blocksPerSdu = 0;
  ChannelMode channelMode = ChannelMode::UNKNOWN;
  int8_t pcmBitDepth = 0;

  bool operator==(const OpusConfiguration&) const = default;
  auto operator<=>(const OpusConfiguration&) const = default;

  // Inside the struct this member hides the free toString functions, so the call for channelMode
  // must be fully qualified. The int8_t fields are promoted to int by std::to_string and print as
  // numbers: a pcmBitDepth of 16 shows as 16, not as a control character.
  std::string toString() const {
    return std::string("OpusConfiguration{samplingFrequencyHz: ") +
           std::to_string(samplingFrequencyHz) +
           ", frameDurationUs: " + std::to_string(frameDurationUs) +
           ", octetsPerFrame: " + std::to_string(octetsPerFrame) +
           ", blocksPerSdu: " + std::to_string(blocksPerSdu) +
           ", channelMode: " + ::aidl::android::hardware::bluetooth::audio::toString(channelMode) +
           ", pcmBitDepth: " + std::to_string(pcmBitDepth) + "}";
  }
};

}  // namespace aidl::android::hardware::bluetooth::audio
