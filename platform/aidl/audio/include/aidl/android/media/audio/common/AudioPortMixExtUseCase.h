/*
 * Defines a tagged union that says what a mix port serves, holding either a stream type or an
 * audio source, or neither. The Union base provides the storage and toString(), while the tags,
 * names and payload types come from here.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/AudioStreamType.h>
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

// What a mix port is used for: a stream type (playback) or a source (capture).
enum class AudioPortMixExtUseCaseTag : int32_t {
  unspecified = 0,
  stream = 1,
  source = 2,
};

// The type list follows the tag values: 0 is the bool placeholder, 1 AudioStreamType and 2
// AudioSource. Swapping two types without their tags would pair a tag with the wrong payload.
class AudioPortMixExtUseCase
    : public ::aidl::audio_internal::Union<AudioPortMixExtUseCase, AudioPortMixExtUseCaseTag,
                                           bool, ::aidl::android::media::audio::common::AudioStreamType, ::aidl::android::media::audio::common::AudioSource> {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioPortMixExtUseCase";
  // The aliases let callers write AudioPortMixExtUseCase::stream without naming the separate tag
  // enum.
  static inline constexpr Tag unspecified = Tag::unspecified;
  static inline constexpr Tag stream = Tag::stream;
  static inline constexpr Tag source = Tag::source;
  static constexpr const char* kUnionName = "AudioPortMixExtUseCase";
  static constexpr std::array<const char*, 3> kTagNames = {"unspecified", "stream", "source"};
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortMixExtUseCase& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
