/*
 * Defines the latency modes of a session and their text form, with the stream operator built on
 * toString so that logs agree.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// Latency mode of a Bluetooth audio session.
enum class LatencyMode : int32_t {
  UNKNOWN = 0,
  LOW_LATENCY = 1,
  FREE = 2,
  DYNAMIC_SPATIAL_AUDIO_SOFTWARE = 3,
  DYNAMIC_SPATIAL_AUDIO_HARDWARE = 4,
};

// The switch has no default label, which lets a compiler with enum warnings on point out an
// enumerator that lacks a case. Values that match none fall through to the number: 5 becomes "5".
[[nodiscard]] inline std::string toString(LatencyMode val) {
  switch (val) {
    case LatencyMode::UNKNOWN: return "UNKNOWN";
    case LatencyMode::LOW_LATENCY: return "LOW_LATENCY";
    case LatencyMode::FREE: return "FREE";
    case LatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE: return "DYNAMIC_SPATIAL_AUDIO_SOFTWARE";
    case LatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE: return "DYNAMIC_SPATIAL_AUDIO_HARDWARE";
  }
  return std::to_string(static_cast<int32_t>(val));
}
inline std::ostream& operator<<(std::ostream& os, LatencyMode val) { return os << toString(val); }

}  // namespace aidl::android::hardware::bluetooth::audio
