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

// Address of a device: an identifier text, a MAC or IP address, or ALSA card
// and device numbers.
class AudioDeviceAddress {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioDeviceAddress";

  enum class Tag : int32_t {
    id = 0,
    mac = 1,
    ipv4 = 2,
    ipv6 = 3,
    alsa = 4,
  };
  static inline constexpr Tag id = Tag::id;
  static inline constexpr Tag mac = Tag::mac;
  static inline constexpr Tag ipv4 = Tag::ipv4;
  static inline constexpr Tag ipv6 = Tag::ipv6;
  static inline constexpr Tag alsa = Tag::alsa;

  template <Tag _tag>
  using _at = std::variant_alternative_t<static_cast<size_t>(_tag), std::variant<std::string, std::vector<uint8_t>, std::vector<uint8_t>, std::vector<int32_t>, std::vector<int32_t>>>;

  AudioDeviceAddress() = default;
  template <Tag _tag, typename... _Tp>
  static AudioDeviceAddress make(_Tp&&... _args) {
    AudioDeviceAddress result;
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

  bool operator==(const AudioDeviceAddress&) const = default;
  auto operator<=>(const AudioDeviceAddress&) const = default;

  std::string toString() const {
    switch (getTag()) {
      case Tag::id:
        return "AudioDeviceAddress{id: " + ::aidl::audio_internal::ToString(get<Tag::id>()) + "}";
      case Tag::mac:
        return "AudioDeviceAddress{mac: " + ::aidl::audio_internal::ToString(get<Tag::mac>()) + "}";
      case Tag::ipv4:
        return "AudioDeviceAddress{ipv4: " + ::aidl::audio_internal::ToString(get<Tag::ipv4>()) + "}";
      case Tag::ipv6:
        return "AudioDeviceAddress{ipv6: " + ::aidl::audio_internal::ToString(get<Tag::ipv6>()) + "}";
      case Tag::alsa:
        return "AudioDeviceAddress{alsa: " + ::aidl::audio_internal::ToString(get<Tag::alsa>()) + "}";
    }
    return "AudioDeviceAddress{}";
  }

 private:
  std::variant<std::string, std::vector<uint8_t>, std::vector<uint8_t>, std::vector<int32_t>, std::vector<int32_t>> value_;
};

inline std::ostream& operator<<(std::ostream& os, const AudioDeviceAddress& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
