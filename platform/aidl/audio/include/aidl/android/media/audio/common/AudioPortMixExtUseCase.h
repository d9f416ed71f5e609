#pragma once

#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/AudioStreamType.h>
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

// What a mix port is used for: a stream type (playback) or a source (capture).
class AudioPortMixExtUseCase {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioPortMixExtUseCase";

  enum class Tag : int32_t {
    unspecified = 0,
    stream = 1,
    source = 2,
  };
  static inline constexpr Tag unspecified = Tag::unspecified;
  static inline constexpr Tag stream = Tag::stream;
  static inline constexpr Tag source = Tag::source;

  template <Tag _tag>
  using _at = std::variant_alternative_t<static_cast<size_t>(_tag), std::variant<bool, ::aidl::android::media::audio::common::AudioStreamType, ::aidl::android::media::audio::common::AudioSource>>;

  AudioPortMixExtUseCase() = default;
  template <Tag _tag, typename... _Tp>
  static AudioPortMixExtUseCase make(_Tp&&... _args) {
    AudioPortMixExtUseCase result;
    result.value_.template emplace<static_cast<size_t>(_tag)>(std::forward<_Tp>(_args)...);
    return result;
  }

  Tag getTag() const { return static_cast<Tag>(value_.index()); }
  template <Tag _tag>
  const _at<_tag>& get() const {
    return std::get<static_cast<size_t>(_tag)>(value_);
  }
  template <Tag _tag>
  _at<_tag>& get() {
    return std::get<static_cast<size_t>(_tag)>(value_);
  }
  template <Tag _tag, typename... _Tp>
  void set(_Tp&&... _args) {
    value_.template emplace<static_cast<size_t>(_tag)>(std::forward<_Tp>(_args)...);
  }

  bool operator==(const AudioPortMixExtUseCase&) const = default;
  auto operator<=>(const AudioPortMixExtUseCase&) const = default;

  std::string toString() const {
    switch (getTag()) {
      case Tag::unspecified:
        return "AudioPortMixExtUseCase{unspecified: " + ::aidl::audio_internal::ToString(get<Tag::unspecified>()) + "}";
      case Tag::stream:
        return "AudioPortMixExtUseCase{stream: " + ::aidl::audio_internal::ToString(get<Tag::stream>()) + "}";
      case Tag::source:
        return "AudioPortMixExtUseCase{source: " + ::aidl::audio_internal::ToString(get<Tag::source>()) + "}";
    }
    return "AudioPortMixExtUseCase{}";
  }

 private:
  std::variant<bool, ::aidl::android::media::audio::common::AudioStreamType, ::aidl::android::media::audio::common::AudioSource> value_;
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortMixExtUseCase& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
