/*
 * Names the PCM sample formats, stores them in one signed byte, and converts them to text for logs
 * and streams. The stream operator relies on toString(), and the table at the end gives the NDK
 * the list of values to iterate over.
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

// Sample format of PCM audio.
enum class PcmType : int8_t {
  // Numbers do not follow sample width: INT_24_BIT is 5, above INT_32_BIT at 2. Do not compare
  // them to find the wider format.
  DEFAULT = 0,
  INT_16_BIT = 1,
  INT_32_BIT = 2,
  FIXED_Q_8_24 = 3,
  FLOAT_32_BIT = 4,
  INT_24_BIT = 5,
};

[[nodiscard]] inline std::string toString(PcmType val) {
  switch (val) {
    case PcmType::DEFAULT:
      return "DEFAULT";
    case PcmType::INT_16_BIT:
      return "INT_16_BIT";
    case PcmType::INT_32_BIT:
      return "INT_32_BIT";
    case PcmType::FIXED_Q_8_24:
      return "FIXED_Q_8_24";
    case PcmType::FLOAT_32_BIT:
      return "FLOAT_32_BIT";
    case PcmType::INT_24_BIT:
      return "INT_24_BIT";
    default:
      // The cast is needed because a scoped enum does not convert to an integer by itself. An
      // unlisted value such as 9 prints as "9".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, PcmType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Lists the values in numeric order. Any new format has to be added here, with the size raised, to
// be seen by ndk::enum_range.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::PcmType, 6> enum_values<::aidl::android::media::audio::common::PcmType> = {
    ::aidl::android::media::audio::common::PcmType::DEFAULT,
    ::aidl::android::media::audio::common::PcmType::INT_16_BIT,
    ::aidl::android::media::audio::common::PcmType::INT_32_BIT,
    ::aidl::android::media::audio::common::PcmType::FIXED_Q_8_24,
    ::aidl::android::media::audio::common::PcmType::FLOAT_32_BIT,
    ::aidl::android::media::audio::common::PcmType::INT_24_BIT,
};

}  // namespace ndk::internal
