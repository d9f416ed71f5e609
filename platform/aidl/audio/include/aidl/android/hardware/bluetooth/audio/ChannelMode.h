/*
 * Defines the channel mode shared by codec settings and turns it into text for logs. Streaming
 * goes through toString, so both forms print alike.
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

// Channel mode of a codec configuration.
enum class ChannelMode : int8_t {
  UNKNOWN = 0,
  MONO = 1,
  STEREO = 2,
  DUALMONO = 3,
};

[[nodiscard]] inline std::string toString(ChannelMode val) {
  switch (val) {
    case ChannelMode::UNKNOWN: return "UNKNOWN";
    case ChannelMode::MONO: return "MONO";
    case ChannelMode::STEREO: return "STEREO";
    case ChannelMode::DUALMONO: return "DUALMONO";
  }
  // Reached for a number outside the enumerators, for example one cast from a raw integer: 7
  // prints as "7".
  return std::to_string(static_cast<int>(val));
}
inline std::ostream& operator<<(std::ostream& os, ChannelMode val) { return os << toString(val); }

}  // namespace aidl::android::hardware::bluetooth::audio
