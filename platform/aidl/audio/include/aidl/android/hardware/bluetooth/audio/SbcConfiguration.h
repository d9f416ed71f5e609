/*
 * Defines the SBC parameters together with the two enums they use, channel mode and allocation
 * method. Each enum has its own toString and stream operator, while the struct offers comparison
 * and ordering.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// Channel mode of an SBC stream.
enum class SbcChannelMode : int8_t {
  // Numbered differently from ChannelMode: MONO is 4 here and 1 there, so a cast between the two
  // gives a wrong mode even though STEREO is 2 in both.
  UNKNOWN = 0,
  JOINT_STEREO = 1,
  STEREO = 2,
  DUAL = 3,
  MONO = 4,
};

[[nodiscard]] inline std::string toString(SbcChannelMode val) {
  switch (val) {
    case SbcChannelMode::UNKNOWN: return "UNKNOWN";
    case SbcChannelMode::JOINT_STEREO: return "JOINT_STEREO";
    case SbcChannelMode::STEREO: return "STEREO";
    case SbcChannelMode::DUAL: return "DUAL";
    case SbcChannelMode::MONO: return "MONO";
  }
  return std::to_string(static_cast<int>(val));
}
inline std::ostream& operator<<(std::ostream& os, SbcChannelMode val) { return os << toString(val); }

// Bit allocation method of an SBC stream: SNR or loudness.
enum class SbcAllocMethod : int8_t {
  ALLOC_MD_S = 0,
  ALLOC_MD_L = 1,
};

[[nodiscard]] inline std::string toString(SbcAllocMethod val) {
  switch (val) {
    case SbcAllocMethod::ALLOC_MD_S: return "ALLOC_MD_S";
    case SbcAllocMethod::ALLOC_MD_L: return "ALLOC_MD_L";
  }
  return std::to_string(static_cast<int>(val));
}
inline std::ostream& operator<<(std::ostream& os, SbcAllocMethod val) { return os << toString(val); }

struct SbcConfiguration {
  int32_t sampleRateHz = 0;
  SbcChannelMode channelMode = SbcChannelMode::UNKNOWN;
  int8_t blockLength = 0;
  int8_t numSubbands = 0;
  // The enum has no unknown value, so an unset field cannot be told from a deliberate ALLOC_MD_S.
  SbcAllocMethod allocMethod = SbcAllocMethod::ALLOC_MD_S;
  int8_t bitsPerSample = 0;
  // The two bitpool fields form a range; the struct does not check that the minimum stays at or
  // below the maximum.
  int32_t minBitpool = 0;
  int32_t maxBitpool = 0;

  bool operator==(const SbcConfiguration&) const = default;
  auto operator<=>(const SbcConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
