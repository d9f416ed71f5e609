/*
 * Enumerates the audio modes, including negative reserved values, with text conversion and a list
 * for iteration. The numbers are signed, so code that uses a mode as an array index or a bit
 * position must deal with the negative ones first.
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

// Telephony mode of the device.
enum class AudioMode : int32_t {
  // The two negative values are reserved markers below NORMAL, so a test such as "less than
  // NORMAL" on the number catches both.
  SYS_RESERVED_INVALID = -2,
  SYS_RESERVED_CURRENT = -1,
  // Value 0, hence the mode of a value-initialized variable.
  NORMAL = 0,
  RINGTONE = 1,
  IN_CALL = 2,
  IN_COMMUNICATION = 3,
  CALL_SCREEN = 4,
  SYS_RESERVED_CALL_REDIRECT = 5,
  SYS_RESERVED_COMMUNICATION_REDIRECT = 6,
};

// The reserved modes print by name too. Any other number keeps its sign through the int32_t cast,
// so -3 becomes "-3".
[[nodiscard]] inline std::string toString(AudioMode val) {
  switch (val) {
    case AudioMode::SYS_RESERVED_INVALID:
      return "SYS_RESERVED_INVALID";
    case AudioMode::SYS_RESERVED_CURRENT:
      return "SYS_RESERVED_CURRENT";
    case AudioMode::NORMAL:
      return "NORMAL";
    case AudioMode::RINGTONE:
      return "RINGTONE";
    case AudioMode::IN_CALL:
      return "IN_CALL";
    case AudioMode::IN_COMMUNICATION:
      return "IN_COMMUNICATION";
    case AudioMode::CALL_SCREEN:
      return "CALL_SCREEN";
    case AudioMode::SYS_RESERVED_CALL_REDIRECT:
      return "SYS_RESERVED_CALL_REDIRECT";
    case AudioMode::SYS_RESERVED_COMMUNICATION_REDIRECT:
      return "SYS_RESERVED_COMMUNICATION_REDIRECT";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioMode val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Follows the enum order, so position and value differ by two: NORMAL has value 0 but sits at
// index 2. Look up a mode by comparing values, not by indexing with its number.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioMode, 9> enum_values<::aidl::android::media::audio::common::AudioMode> = {
    ::aidl::android::media::audio::common::AudioMode::SYS_RESERVED_INVALID,
    ::aidl::android::media::audio::common::AudioMode::SYS_RESERVED_CURRENT,
    ::aidl::android::media::audio::common::AudioMode::NORMAL,
    ::aidl::android::media::audio::common::AudioMode::RINGTONE,
    ::aidl::android::media::audio::common::AudioMode::IN_CALL,
    ::aidl::android::media::audio::common::AudioMode::IN_COMMUNICATION,
    ::aidl::android::media::audio::common::AudioMode::CALL_SCREEN,
    ::aidl::android::media::audio::common::AudioMode::SYS_RESERVED_CALL_REDIRECT,
    ::aidl::android::media::audio::common::AudioMode::SYS_RESERVED_COMMUNICATION_REDIRECT,
};

}  // namespace ndk::internal
