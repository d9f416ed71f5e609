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

// Stream flags of a port: a bit set of AudioInputFlags or AudioOutputFlags
// indexes, whose alternative also gives the direction.
class AudioIoFlags {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioIoFlags";

  enum class Tag : int32_t {
    input = 0,
    output = 1,
  };
  static inline constexpr Tag input = Tag::input;
  static inline constexpr Tag output = Tag::output;

  template <Tag _tag>
  using _at = std::variant_alternative_t<static_cast<size_t>(_tag), std::variant<int32_t, int32_t>>;

  AudioIoFlags() = default;
  template <Tag _tag, typename... _Tp>
  static AudioIoFlags make(_Tp&&... _args) {
    AudioIoFlags result;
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

  bool operator==(const AudioIoFlags&) const = default;
  auto operator<=>(const AudioIoFlags&) const = default;

  std::string toString() const {
    switch (getTag()) {
      case Tag::input:
        return "AudioIoFlags{input: " + ::aidl::audio_internal::ToString(get<Tag::input>()) + "}";
      case Tag::output:
        return "AudioIoFlags{output: " + ::aidl::audio_internal::ToString(get<Tag::output>()) + "}";
    }
    return "AudioIoFlags{}";
  }

 private:
  std::variant<int32_t, int32_t> value_;
};

inline std::ostream& operator<<(std::ostream& os, const AudioIoFlags& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
