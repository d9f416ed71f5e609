/*
 * Enumerates output latency modes, turns them into text for logs and lists them for iteration. A
 * new mode has to be added in three places: the enum, the switch in toString and the array at the
 * end.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::media::audio::common {

// Latency mode of an output stream.
enum class AudioLatencyMode : int32_t {
  // Being 0, this is also what a value-initialized AudioLatencyMode holds.
  FREE = 0,
  LOW = 1,
  DYNAMIC_SPATIAL_AUDIO_SOFTWARE = 2,
  DYNAMIC_SPATIAL_AUDIO_HARDWARE = 3,
};

// Unknown numbers are kept visible instead of being mapped to a known mode: 9 becomes "9".
[[nodiscard]] inline std::string toString(AudioLatencyMode val) {
  switch (val) {
    case AudioLatencyMode::FREE:
      return "FREE";
    case AudioLatencyMode::LOW:
      return "LOW";
    case AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE:
      return "DYNAMIC_SPATIAL_AUDIO_SOFTWARE";
    case AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE:
      return "DYNAMIC_SPATIAL_AUDIO_HARDWARE";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioLatencyMode val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// The size is written by hand. Too small a number fails to compile, while too large a number adds
// FREE again at the end of the iteration.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioLatencyMode, 4> enum_values<::aidl::android::media::audio::common::AudioLatencyMode> = {
    ::aidl::android::media::audio::common::AudioLatencyMode::FREE,
    ::aidl::android::media::audio::common::AudioLatencyMode::LOW,
    ::aidl::android::media::audio::common::AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE,
    ::aidl::android::media::audio::common::AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE,
};

}  // namespace ndk::internal
