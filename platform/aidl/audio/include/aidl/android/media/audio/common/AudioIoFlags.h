/*
 * Tagged union that holds either an input or an output flag mask, with the shared Union base
 * supplying the storage and text conversion.
 */
#pragma once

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

// Stream flags of a port: a bit set of AudioInputFlags or AudioOutputFlags
// indexes, whose alternative also gives the direction.
enum class AudioIoFlagsTag : int32_t {
  input = 0,
  output = 1,
};

// Both alternatives are int32_t, so the type alone cannot tell them apart; the tag must say which
// one is meant.
class AudioIoFlags
    : public ::aidl::audio_internal::Union<AudioIoFlags, AudioIoFlagsTag,
                                           int32_t, int32_t> {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioIoFlags";
  // Repeats the tags as class constants, so that callers can write AudioIoFlags::input without
  // naming the tag type.
  static inline constexpr Tag input = Tag::input;
  static inline constexpr Tag output = Tag::output;
  static constexpr const char* kUnionName = "AudioIoFlags";
  // Order must follow the tag values: position 0 is input and position 1 is output.
  static constexpr std::array<const char*, 2> kTagNames = {"input", "output"};
};

inline std::ostream& operator<<(std::ostream& os, const AudioIoFlags& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
