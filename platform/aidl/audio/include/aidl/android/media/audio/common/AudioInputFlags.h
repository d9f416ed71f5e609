/*
 * Defines the input flag positions with their text form and an iterable list of them. The values
 * are bit positions and not masks, so a caller shifts 1 by the value before combining flags. FAST
 * and RAW together give (1 << 0) | (1 << 2) = 5.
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

// Input stream flags; each value is a bit index into AudioIoFlags::input.
enum class AudioInputFlags : int32_t {
  // Positions differ from those in AudioOutputFlags: bit 0 means FAST here but DIRECT there, so a
  // mask has meaning only together with its direction.
  FAST = 0,
  HW_HOTWORD = 1,
  RAW = 2,
  SYNC = 3,
  MMAP_NOIRQ = 4,
  VOIP_TX = 5,
  HW_AV_SYNC = 6,
  DIRECT = 7,
  ULTRASOUND = 8,
  HOTWORD_TAP = 9,
  // The highest position so far, giving the mask 1 << 10 = 1024. The mask field is an int32_t,
  // which limits how far this list can grow.
  HW_LOOKBACK = 10,
};

// Takes one bit position, not a combined mask: passing 5 gives "VOIP_TX", not the names of FAST
// and RAW. A position without a case is returned as its decimal number.
[[nodiscard]] inline std::string toString(AudioInputFlags val) {
  switch (val) {
    case AudioInputFlags::FAST:
      return "FAST";
    case AudioInputFlags::HW_HOTWORD:
      return "HW_HOTWORD";
    case AudioInputFlags::RAW:
      return "RAW";
    case AudioInputFlags::SYNC:
      return "SYNC";
    case AudioInputFlags::MMAP_NOIRQ:
      return "MMAP_NOIRQ";
    case AudioInputFlags::VOIP_TX:
      return "VOIP_TX";
    case AudioInputFlags::HW_AV_SYNC:
      return "HW_AV_SYNC";
    case AudioInputFlags::DIRECT:
      return "DIRECT";
    case AudioInputFlags::ULTRASOUND:
      return "ULTRASOUND";
    case AudioInputFlags::HOTWORD_TAP:
      return "HOTWORD_TAP";
    case AudioInputFlags::HW_LOOKBACK:
      return "HW_LOOKBACK";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioInputFlags val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Feeds ndk::enum_range. Keep the size equal to the number of entries, as spare slots would be 0
// and show up as extra FAST values.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioInputFlags, 11> enum_values<::aidl::android::media::audio::common::AudioInputFlags> = {
    ::aidl::android::media::audio::common::AudioInputFlags::FAST,
    ::aidl::android::media::audio::common::AudioInputFlags::HW_HOTWORD,
    ::aidl::android::media::audio::common::AudioInputFlags::RAW,
    ::aidl::android::media::audio::common::AudioInputFlags::SYNC,
    ::aidl::android::media::audio::common::AudioInputFlags::MMAP_NOIRQ,
    ::aidl::android::media::audio::common::AudioInputFlags::VOIP_TX,
    ::aidl::android::media::audio::common::AudioInputFlags::HW_AV_SYNC,
    ::aidl::android::media::audio::common::AudioInputFlags::DIRECT,
    ::aidl::android::media::audio::common::AudioInputFlags::ULTRASOUND,
    ::aidl::android::media::audio::common::AudioInputFlags::HOTWORD_TAP,
    ::aidl::android::media::audio::common::AudioInputFlags::HW_LOOKBACK,
};

}  // namespace ndk::internal
