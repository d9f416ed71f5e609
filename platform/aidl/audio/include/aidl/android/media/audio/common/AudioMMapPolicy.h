/*
 * Enumerates the MMAP policies, with text conversion, streaming and a list for iteration.
 * AudioMMapPolicyInfo attaches one of these policies to a device.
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

// Whether a device may use MMAP (AAudio) streams.
enum class AudioMMapPolicy : int32_t {
  // Value 0 and the initial value in AudioMMapPolicyInfo, so a policy nobody has set can be told
  // apart from NEVER.
  UNSPECIFIED = 0,
  NEVER = 1,
  AUTO = 2,
  ALWAYS = 3,
};

// Falls back to the decimal number for a value without a name, for example "4".
[[nodiscard]] inline std::string toString(AudioMMapPolicy val) {
  switch (val) {
    case AudioMMapPolicy::UNSPECIFIED:
      return "UNSPECIFIED";
    case AudioMMapPolicy::NEVER:
      return "NEVER";
    case AudioMMapPolicy::AUTO:
      return "AUTO";
    case AudioMMapPolicy::ALWAYS:
      return "ALWAYS";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioMMapPolicy val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Must stay in step with the enum: an enumerator left out here still prints by name but is skipped
// by ndk::enum_range.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioMMapPolicy, 4> enum_values<::aidl::android::media::audio::common::AudioMMapPolicy> = {
    ::aidl::android::media::audio::common::AudioMMapPolicy::UNSPECIFIED,
    ::aidl::android::media::audio::common::AudioMMapPolicy::NEVER,
    ::aidl::android::media::audio::common::AudioMMapPolicy::AUTO,
    ::aidl::android::media::audio::common::AudioMMapPolicy::ALWAYS,
};

}  // namespace ndk::internal
