/*
 * Separates PCM from encoded formats and reserves one invalid value; DEFAULT and NON_PCM are two
 * names for the same number, which shapes both the switch and the list.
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

// Whether a format is PCM or an encoded (non-PCM) format.
enum class AudioFormatType : int8_t {
  DEFAULT = 0,
  // Equal to DEFAULT, so an unset type can't be told apart from one set to NON_PCM.
  NON_PCM = DEFAULT,
  PCM = 1,
  SYS_RESERVED_INVALID = -1,
};

[[nodiscard]] inline std::string toString(AudioFormatType val) {
  switch (val) {
    // Covers NON_PCM as well, which prints as "DEFAULT"; a separate case for it would repeat the
    // value 0 and fail to compile.
    case AudioFormatType::DEFAULT:
      return "DEFAULT";
    case AudioFormatType::PCM:
      return "PCM";
    case AudioFormatType::SYS_RESERVED_INVALID:
      return "SYS_RESERVED_INVALID";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioFormatType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Four entries but three distinct values: a loop over this list visits 0 twice.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioFormatType, 4> enum_values<::aidl::android::media::audio::common::AudioFormatType> = {
    ::aidl::android::media::audio::common::AudioFormatType::DEFAULT,
    ::aidl::android::media::audio::common::AudioFormatType::NON_PCM,
    ::aidl::android::media::audio::common::AudioFormatType::PCM,
    ::aidl::android::media::audio::common::AudioFormatType::SYS_RESERVED_INVALID,
};

}  // namespace ndk::internal
