/*
 * Says whether audio is wrapped in a transport format, with names for printing and a list for
 * iteration.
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

// How encoded audio is wrapped for transport.
enum class AudioEncapsulationType : int32_t {
  NONE = 0,
  // Named after the IEC 61937 standard, which carries compressed audio over links built for PCM,
  // such as S/PDIF.
  IEC61937 = 1,
};

[[nodiscard]] inline std::string toString(AudioEncapsulationType val) {
  switch (val) {
    case AudioEncapsulationType::NONE:
      return "NONE";
    case AudioEncapsulationType::IEC61937:
      return "IEC61937";
    // A value of 2 has no name here and prints as "2".
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioEncapsulationType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// The explicit size of 2 has to grow along with the enum.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioEncapsulationType, 2> enum_values<::aidl::android::media::audio::common::AudioEncapsulationType> = {
    ::aidl::android::media::audio::common::AudioEncapsulationType::NONE,
    ::aidl::android::media::audio::common::AudioEncapsulationType::IEC61937,
};

}  // namespace ndk::internal
