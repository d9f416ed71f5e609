/*
 * Defines a tagged union that gives a port either a device part, a mix part or a session number,
 * or leaves its role unspecified. Storage and toString() come from the Union base; this class
 * supplies the tags, their names and the payload types.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioPortDeviceExt.h>
#include <aidl/android/media/audio/common/AudioPortMixExt.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>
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

// Role-specific part of a port or port configuration.
enum class AudioPortExtTag : int32_t {
  unspecified = 0,
  device = 1,
  mix = 2,
  session = 3,
};

// Tags and payload types line up by position: 0 is the bool placeholder, 1 the device struct, 2
// the mix struct and 3 the int32_t session.
class AudioPortExt
    : public ::aidl::audio_internal::Union<AudioPortExt, AudioPortExtTag,
                                           bool, ::aidl::android::media::audio::common::AudioPortDeviceExt, ::aidl::android::media::audio::common::AudioPortMixExt, int32_t> {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioPortExt";
  static inline constexpr Tag unspecified = Tag::unspecified;
  static inline constexpr Tag device = Tag::device;
  static inline constexpr Tag mix = Tag::mix;
  static inline constexpr Tag session = Tag::session;
  static constexpr const char* kUnionName = "AudioPortExt";
  // Listed in tag order, so index 2 is "mix"; a new tag must be inserted at the same position here
  // and in the type list.
  static constexpr std::array<const char*, 4> kTagNames = {"unspecified", "device", "mix", "session"};
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortExt& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
