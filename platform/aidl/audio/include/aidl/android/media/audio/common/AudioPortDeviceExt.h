/*
 * Groups what is specific to a device port: the device itself, a flag word, the encoded formats
 * and two encapsulation fields. It is the type that AudioPortExt carries under its device tag, and
 * it compares and prints by value like the other port structs.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDevice.h>
#include <aidl/android/media/audio/common/AudioFormatDescription.h>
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

// Device part of a device port.
struct AudioPortDeviceExt {
  static inline const char* descriptor = "android.media.audio.common.AudioPortDeviceExt";

  // A bit position in flags, not a mask: the bit is tested with flags & (1 << 0), that is, against
  // 1. Using the constant directly as a mask would test against 0 and never match.
  static constexpr int32_t FLAG_INDEX_DEFAULT_DEVICE = 0;

  ::aidl::android::media::audio::common::AudioDevice device;
  int32_t flags = 0;
  std::vector<::aidl::android::media::audio::common::AudioFormatDescription> encodedFormats;
  int32_t encapsulationModes = 0;
  int32_t encapsulationMetadataTypes = 0;

  bool operator==(const AudioPortDeviceExt&) const = default;
  // The device decides the order first; flags and the remaining fields matter only between equal
  // devices.
  auto operator<=>(const AudioPortDeviceExt&) const = default;

  std::string toString() const {
    return std::string("AudioPortDeviceExt{") + "device: " + ::aidl::audio_internal::ToString(device) +
           ", flags: " + ::aidl::audio_internal::ToString(flags) +
           ", encodedFormats: " + ::aidl::audio_internal::ToString(encodedFormats) +
           ", encapsulationModes: " + ::aidl::audio_internal::ToString(encapsulationModes) +
           ", encapsulationMetadataTypes: " + ::aidl::audio_internal::ToString(encapsulationMetadataTypes) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortDeviceExt& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
