#pragma once

#include <aidl/android/media/audio/common/AudioPortDeviceExt.h>
#include <aidl/android/media/audio/common/AudioPortMixExt.h>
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

// Role-specific part of a port or port configuration.
class AudioPortExt {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioPortExt";

  enum class Tag : int32_t {
    unspecified = 0,
    device = 1,
    mix = 2,
    session = 3,
  };
  static inline constexpr Tag unspecified = Tag::unspecified;
  static inline constexpr Tag device = Tag::device;
  static inline constexpr Tag mix = Tag::mix;
  static inline constexpr Tag session = Tag::session;

  template <Tag _tag>
  using _at = std::variant_alternative_t<static_cast<size_t>(_tag), std::variant<bool, ::aidl::android::media::audio::common::AudioPortDeviceExt, ::aidl::android::media::audio::common::AudioPortMixExt, int32_t>>;

  AudioPortExt() = default;
  template <Tag _tag, typename... _Tp>
  static AudioPortExt make(_Tp&&... _args) {
    AudioPortExt result;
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

  bool operator==(const AudioPortExt&) const = default;
  auto operator<=>(const AudioPortExt&) const = default;

  std::string toString() const {
    switch (getTag()) {
      case Tag::unspecified:
        return "AudioPortExt{unspecified: " + ::aidl::audio_internal::ToString(get<Tag::unspecified>()) + "}";
      case Tag::device:
        return "AudioPortExt{device: " + ::aidl::audio_internal::ToString(get<Tag::device>()) + "}";
      case Tag::mix:
        return "AudioPortExt{mix: " + ::aidl::audio_internal::ToString(get<Tag::mix>()) + "}";
      case Tag::session:
        return "AudioPortExt{session: " + ::aidl::audio_internal::ToString(get<Tag::session>()) + "}";
    }
    return "AudioPortExt{}";
  }

 private:
  std::variant<bool, ::aidl::android::media::audio::common::AudioPortDeviceExt, ::aidl::android::media::audio::common::AudioPortMixExt, int32_t> value_;
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortExt& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
