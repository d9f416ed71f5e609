/*
 * Carries the speed and pitch of a playback together with two modes, as a plain value type that
 * can be compared, turned into text and streamed. The struct's toString() renders the four fields
 * through the shared ToString helpers, and its operator<< forwards to that. Each nested enum has
 * its own toString, operator<< and enum_values list, and all three have to be kept in step with
 * the enumerators.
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

// Speed and pitch of a playback and how time stretching behaves.
struct AudioPlaybackRate {
  static inline const char* descriptor = "android.media.audio.common.AudioPlaybackRate";

  // How speed changes are rendered.
  enum class TimestretchMode : int32_t {
  DEFAULT = 0,
  VOICE = 1,
  };

  // What happens when a rate cannot be rendered.
  enum class TimestretchFallbackMode : int32_t {
    SYS_RESERVED_CUT_REPEAT = -1,
  SYS_RESERVED_DEFAULT = 0,
  MUTE = 1,
  FAIL = 2,
  };

  // Starts at 0, not at the neutral factor 1.0, so a default-constructed object does not describe
  // normal playback until speed and pitch are both set.
  float speed = 0.0f;
  float pitch = 0.0f;
  TimestretchMode timestretchMode = TimestretchMode::DEFAULT;
  TimestretchFallbackMode fallbackMode = TimestretchFallbackMode::SYS_RESERVED_DEFAULT;

  bool operator==(const AudioPlaybackRate&) const = default;
  // Compares speed, then pitch, then the two modes, in declaration order: speed 1.0 with pitch 2.0
  // sorts before speed 1.5 with pitch 1.0. The floats make the result a std::partial_ordering, and
  // a NaN speed leaves two objects unordered and unequal, even an object and its own copy.
  auto operator<=>(const AudioPlaybackRate&) const = default;

  std::string toString() const {
    return std::string("AudioPlaybackRate{") + "speed: " + ::aidl::audio_internal::ToString(speed) +
           ", pitch: " + ::aidl::audio_internal::ToString(pitch) +
           ", timestretchMode: " + ::aidl::audio_internal::ToString(timestretchMode) +
           ", fallbackMode: " + ::aidl::audio_internal::ToString(fallbackMode) + "}";
  }
};

// An enum backed by int32_t can hold numbers that have no enumerator, so those come back as
// decimal text: 7 gives "7".
[[nodiscard]] inline std::string toString(AudioPlaybackRate::TimestretchMode val) {
  switch (val) {
    case AudioPlaybackRate::TimestretchMode::DEFAULT:
      return "DEFAULT";
    case AudioPlaybackRate::TimestretchMode::VOICE:
      return "VOICE";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioPlaybackRate::TimestretchMode val) { return os << toString(val); }

[[nodiscard]] inline std::string toString(AudioPlaybackRate::TimestretchFallbackMode val) {
  switch (val) {
    case AudioPlaybackRate::TimestretchFallbackMode::SYS_RESERVED_CUT_REPEAT:
      return "SYS_RESERVED_CUT_REPEAT";
    case AudioPlaybackRate::TimestretchFallbackMode::SYS_RESERVED_DEFAULT:
      return "SYS_RESERVED_DEFAULT";
    case AudioPlaybackRate::TimestretchFallbackMode::MUTE:
      return "MUTE";
    case AudioPlaybackRate::TimestretchFallbackMode::FAIL:
      return "FAIL";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioPlaybackRate::TimestretchFallbackMode val) { return os << toString(val); }

inline std::ostream& operator<<(std::ostream& os, const AudioPlaybackRate& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Feeds ndk::enum_range. The size is written by hand: one initializer too many does not compile,
// while one too few leaves a trailing element of 0, which would list DEFAULT twice.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchMode, 2> enum_values<::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchMode> = {
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchMode::DEFAULT,
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchMode::VOICE,
};
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode, 4> enum_values<::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode> = {
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode::SYS_RESERVED_CUT_REPEAT,
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode::SYS_RESERVED_DEFAULT,
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode::MUTE,
    ::aidl::android::media::audio::common::AudioPlaybackRate::TimestretchFallbackMode::FAIL,
};

}  // namespace ndk::internal
