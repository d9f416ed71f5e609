/*
 * Identifies which standard an extra audio descriptor follows, with a text form and an iterable
 * list of the values.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::android::media::audio::common {

// The standard an extra audio descriptor follows.
enum class AudioStandard : int32_t {
  // Zero means no standard, so a value-initialized AudioStandard is NONE.
  NONE = 0,
  EDID = 1,
  SADB = 2,
  VSADB = 3,
};

// Values outside 0 to 3 are returned as their decimal number, for example "4".
[[nodiscard]] inline std::string toString(AudioStandard val) {
  switch (val) {
    case AudioStandard::NONE:
      return "NONE";
    case AudioStandard::EDID:
      return "EDID";
    case AudioStandard::SADB:
      return "SADB";
    case AudioStandard::VSADB:
      return "VSADB";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioStandard val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Repeats the enumerators for ndk::enum_range. If the size grew to 5 without a fifth initializer,
// the last element would be 0 and NONE would be visited twice.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioStandard, 4>
    enum_values<::aidl::android::media::audio::common::AudioStandard> = {
        ::aidl::android::media::audio::common::AudioStandard::NONE,
        ::aidl::android::media::audio::common::AudioStandard::EDID,
        ::aidl::android::media::audio::common::AudioStandard::SADB,
        ::aidl::android::media::audio::common::AudioStandard::VSADB,
};

}  // namespace ndk::internal
