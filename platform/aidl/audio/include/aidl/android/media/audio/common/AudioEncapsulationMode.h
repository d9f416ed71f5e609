/*
 * Defines the encapsulation modes as a one-byte signed enum, with a printable name for each and a
 * list for iteration.
 */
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

// Encapsulation mode of an offloaded stream.
enum class AudioEncapsulationMode : int8_t {
  // The only negative value. A zeroed or value-initialised mode is NONE, not INVALID, so INVALID
  // has to be set explicitly.
  INVALID = -1,
  NONE = 0,
  ELEMENTARY_STREAM = 1,
  HANDLE = 2,
};

[[nodiscard]] inline std::string toString(AudioEncapsulationMode val) {
  switch (val) {
    case AudioEncapsulationMode::INVALID:
      return "INVALID";
    case AudioEncapsulationMode::NONE:
      return "NONE";
    case AudioEncapsulationMode::ELEMENTARY_STREAM:
      return "ELEMENTARY_STREAM";
    case AudioEncapsulationMode::HANDLE:
      return "HANDLE";
    default:
      // Widening to int32_t keeps the sign, so an unnamed -2 prints as "-2".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioEncapsulationMode val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Starts at -1, so positions are shifted by one from the values: NONE is at position 1 and HANDLE
// at position 3.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioEncapsulationMode, 4> enum_values<::aidl::android::media::audio::common::AudioEncapsulationMode> = {
    ::aidl::android::media::audio::common::AudioEncapsulationMode::INVALID,
    ::aidl::android::media::audio::common::AudioEncapsulationMode::NONE,
    ::aidl::android::media::audio::common::AudioEncapsulationMode::ELEMENTARY_STREAM,
    ::aidl::android::media::audio::common::AudioEncapsulationMode::HANDLE,
};

}  // namespace ndk::internal
