/*
 * Names the dual-mono settings and lists them for iteration, with OFF as the zero value; the enum,
 * the switch and the array have to stay in step.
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

// Dual-mono presentation of a stereo stream.
enum class AudioDualMonoMode : int32_t {
  OFF = 0,
  LR = 1,
  LL = 2,
  RR = 3,
};

[[nodiscard]] inline std::string toString(AudioDualMonoMode val) {
  switch (val) {
    case AudioDualMonoMode::OFF:
      return "OFF";
    case AudioDualMonoMode::LR:
      return "LR";
    case AudioDualMonoMode::LL:
      return "LL";
    case AudioDualMonoMode::RR:
      return "RR";
    default:
      // The cast is needed because std::to_string takes numbers and a scoped enum doesn't convert
      // implicitly. A value of 4 gives "4".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioDualMonoMode val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// The values run from 0 to 3 in this order, so here an entry's position equals its value.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioDualMonoMode, 4> enum_values<::aidl::android::media::audio::common::AudioDualMonoMode> = {
    ::aidl::android::media::audio::common::AudioDualMonoMode::OFF,
    ::aidl::android::media::audio::common::AudioDualMonoMode::LR,
    ::aidl::android::media::audio::common::AudioDualMonoMode::LL,
    ::aidl::android::media::audio::common::AudioDualMonoMode::RR,
};

}  // namespace ndk::internal
