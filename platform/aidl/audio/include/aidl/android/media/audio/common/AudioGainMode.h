/*
 * Defines the gain modes as bit positions, not as ready masks, plus their names and a list for
 * iteration.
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

// Gain control modes; each value is a bit index into AudioGain::mode.
enum class AudioGainMode : int8_t {
  JOINT = 0,
  CHANNELS = 1,
  // Shift before use: JOINT and RAMP together are (1 << 0) | (1 << 2) = 5. The raw 2 taken as a
  // mask would mean CHANNELS.
  RAMP = 2,
};

// Takes one mode, not a mask: a combined 5 would print as "5", and a mask of 1 would be named
// "CHANNELS".
[[nodiscard]] inline std::string toString(AudioGainMode val) {
  switch (val) {
    case AudioGainMode::JOINT:
      return "JOINT";
    case AudioGainMode::CHANNELS:
      return "CHANNELS";
    case AudioGainMode::RAMP:
      return "RAMP";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioGainMode val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Walking this list and shifting 1 by each entry gives the masks 1, 2 and 4.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioGainMode, 3> enum_values<::aidl::android::media::audio::common::AudioGainMode> = {
    ::aidl::android::media::audio::common::AudioGainMode::JOINT,
    ::aidl::android::media::audio::common::AudioGainMode::CHANNELS,
    ::aidl::android::media::audio::common::AudioGainMode::RAMP,
};

}  // namespace ndk::internal
