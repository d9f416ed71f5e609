/*
 * Defines the content kinds of a playback track, their printable names and a compile-time list to
 * loop over. A new kind has to go into the enum, the switch in toString and the enum_values array,
 * whose size is written by hand.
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

// What a playback track carries.
enum class AudioContentType : int32_t {
  UNKNOWN = 0,
  SPEECH = 1,
  MUSIC = 2,
  MOVIE = 3,
  SONIFICATION = 4,
  // The values aren't contiguous: 4 is followed by 1997, so don't use them as array indexes or
  // count from the first to the last.
  ULTRASOUND = 1997,
};

[[nodiscard]] inline std::string toString(AudioContentType val) {
  switch (val) {
    case AudioContentType::UNKNOWN:
      return "UNKNOWN";
    case AudioContentType::SPEECH:
      return "SPEECH";
    case AudioContentType::MUSIC:
      return "MUSIC";
    case AudioContentType::MOVIE:
      return "MOVIE";
    case AudioContentType::SONIFICATION:
      return "SONIFICATION";
    case AudioContentType::ULTRASOUND:
      return "ULTRASOUND";
    default:
      // A number without a name is still printable: 5 gives "5".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioContentType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Too small a size fails to compile, while too large a size leaves zero entries at the end, which
// read as extra UNKNOWN.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioContentType, 6> enum_values<::aidl::android::media::audio::common::AudioContentType> = {
    ::aidl::android::media::audio::common::AudioContentType::UNKNOWN,
    ::aidl::android::media::audio::common::AudioContentType::SPEECH,
    ::aidl::android::media::audio::common::AudioContentType::MUSIC,
    ::aidl::android::media::audio::common::AudioContentType::MOVIE,
    ::aidl::android::media::audio::common::AudioContentType::SONIFICATION,
    ::aidl::android::media::audio::common::AudioContentType::ULTRASOUND,
};

}  // namespace ndk::internal
