/*
 * Pairs what a device is with where it is, so that two devices of the same kind can be told apart
 * by address.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDeviceAddress.h>
#include <aidl/android/media/audio/common/AudioDeviceDescription.h>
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

// One audio device: its description and address.
struct AudioDevice {
  static inline const char* descriptor = "android.media.audio.common.AudioDevice";
  ::aidl::android::media::audio::common::AudioDeviceDescription type;
  ::aidl::android::media::audio::common::AudioDeviceAddress address;

  // Both members must match: the same type at another address is a different device.
  bool operator==(const AudioDevice&) const = default;
  // Sorting goes by type first and uses address only to break ties, so devices of equal type end
  // up next to each other.
  auto operator<=>(const AudioDevice&) const = default;

  std::string toString() const {
    return std::string("AudioDevice{") + "type: " + ::aidl::audio_internal::ToString(type) +
           ", address: " + ::aidl::audio_internal::ToString(address) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioDevice& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
