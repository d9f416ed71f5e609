/*
 * Enumerates the kinds of MMAP policy, with their text form and a list for iteration. The actual
 * setting is a separate enum, AudioMMapPolicy.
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

// Kind of MMAP policy asked for.
enum class AudioMMapPolicyType : int32_t {
  // Numbering starts at 1, so a value-initialized variable holds 0, which is neither kind and
  // prints as "0".
  DEFAULT = 1,
  EXCLUSIVE = 2,
};

[[nodiscard]] inline std::string toString(AudioMMapPolicyType val) {
  switch (val) {
    case AudioMMapPolicyType::DEFAULT:
      return "DEFAULT";
    case AudioMMapPolicyType::EXCLUSIVE:
      return "EXCLUSIVE";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioMMapPolicyType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// The size must match the entries exactly: a spare slot would be 0, which is not a declared kind
// at all.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioMMapPolicyType, 2> enum_values<::aidl::android::media::audio::common::AudioMMapPolicyType> = {
    ::aidl::android::media::audio::common::AudioMMapPolicyType::DEFAULT,
    ::aidl::android::media::audio::common::AudioMMapPolicyType::EXCLUSIVE,
};

}  // namespace ndk::internal
