/*
 * Models a device address as a tagged union: the tag says which of five forms is held, and the
 * Union base class supplies the storage and the toString used by the stream operator. Tag values,
 * the type list and kTagNames run in the same order and have to be changed together.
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

// Address of a device: an identifier text, a MAC or IP address, or ALSA card
// and device numbers.
enum class AudioDeviceAddressTag : int32_t {
  id = 0,
  mac = 1,
  ipv4 = 2,
  ipv6 = 3,
  alsa = 4,
};

// mac and ipv4 share one C++ type, as do ipv6 and alsa, so the type alone can't identify the form;
// only the tag can.
class AudioDeviceAddress
    : public ::aidl::audio_internal::Union<AudioDeviceAddress, AudioDeviceAddressTag,
                                           std::string, std::vector<uint8_t>, std::vector<uint8_t>, std::vector<int32_t>, std::vector<int32_t>> {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioDeviceAddress";
  static inline constexpr Tag id = Tag::id;
  static inline constexpr Tag mac = Tag::mac;
  static inline constexpr Tag ipv4 = Tag::ipv4;
  static inline constexpr Tag ipv6 = Tag::ipv6;
  static inline constexpr Tag alsa = Tag::alsa;
  static constexpr const char* kUnionName = "AudioDeviceAddress";
  // Positions equal tag values: kTagNames[3] is "ipv6".
  static constexpr std::array<const char*, 5> kTagNames = {"id", "mac", "ipv4", "ipv6", "alsa"};
};

inline std::ostream& operator<<(std::ostream& os, const AudioDeviceAddress& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
