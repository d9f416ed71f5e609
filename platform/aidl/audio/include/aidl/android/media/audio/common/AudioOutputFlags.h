/*
 * Defines the output flag positions with their text form and an iterable list of them. Each value
 * says which bit to set in the output alternative of AudioIoFlags, so flags are combined as 1 <<
 * value and never by joining the enum values themselves. DIRECT, COMPRESS_OFFLOAD and NON_BLOCKING
 * together give 1 + 16 + 32 = 49.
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

// Output stream flags; each value is a bit index into AudioIoFlags::output.
enum class AudioOutputFlags : int32_t {
  // Value 0 is a real flag, not "no flags"; an empty set is a mask of 0.
  DIRECT = 0,
  PRIMARY = 1,
  // Names shared with AudioInputFlags need not share a number: FAST is 2 here and 0 there, while
  // HW_AV_SYNC is 6 in both. Do not cast one enum to the other.
  FAST = 2,
  DEEP_BUFFER = 3,
  COMPRESS_OFFLOAD = 4,
  NON_BLOCKING = 5,
  HW_AV_SYNC = 6,
  TTS = 7,
  RAW = 8,
  SYNC = 9,
  IEC958_NONAUDIO = 10,
  DIRECT_PCM = 11,
  MMAP_NOIRQ = 12,
  VOIP_RX = 13,
  INCALL_MUSIC = 14,
  GAPLESS_OFFLOAD = 15,
  SPATIALIZER = 16,
  ULTRASOUND = 17,
  // The highest position so far, with the mask 1 << 18 = 262144.
  BIT_PERFECT = 18,
};

// Names a single position. To print a mask, test each bit and pass its position: the mask 6 has
// bits 1 and 2 set, so it is PRIMARY and FAST, while passing 6 itself would give "HW_AV_SYNC".
[[nodiscard]] inline std::string toString(AudioOutputFlags val) {
  switch (val) {
    case AudioOutputFlags::DIRECT:
      return "DIRECT";
    case AudioOutputFlags::PRIMARY:
      return "PRIMARY";
    case AudioOutputFlags::FAST:
      return "FAST";
    case AudioOutputFlags::DEEP_BUFFER:
      return "DEEP_BUFFER";
    case AudioOutputFlags::COMPRESS_OFFLOAD:
      return "COMPRESS_OFFLOAD";
    case AudioOutputFlags::NON_BLOCKING:
      return "NON_BLOCKING";
    case AudioOutputFlags::HW_AV_SYNC:
      return "HW_AV_SYNC";
    case AudioOutputFlags::TTS:
      return "TTS";
    case AudioOutputFlags::RAW:
      return "RAW";
    case AudioOutputFlags::SYNC:
      return "SYNC";
    case AudioOutputFlags::IEC958_NONAUDIO:
      return "IEC958_NONAUDIO";
    case AudioOutputFlags::DIRECT_PCM:
      return "DIRECT_PCM";
    case AudioOutputFlags::MMAP_NOIRQ:
      return "MMAP_NOIRQ";
    case AudioOutputFlags::VOIP_RX:
      return "VOIP_RX";
    case AudioOutputFlags::INCALL_MUSIC:
      return "INCALL_MUSIC";
    case AudioOutputFlags::GAPLESS_OFFLOAD:
      return "GAPLESS_OFFLOAD";
    case AudioOutputFlags::SPATIALIZER:
      return "SPATIALIZER";
    case AudioOutputFlags::ULTRASOUND:
      return "ULTRASOUND";
    case AudioOutputFlags::BIT_PERFECT:
      return "BIT_PERFECT";
    default:
      // Reached for a position added elsewhere but not here, for example 19, which prints as "19".
      return std::to_string(static_cast<int32_t>(val));
  }
}
// Scoped enums have no built-in stream output, so without this overload writing a flag to a log
// stream would not compile.
inline std::ostream& operator<<(std::ostream& os, AudioOutputFlags val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Lets ndk::enum_range walk the flags, for instance to test each bit of a mask. The enum, the
// switch and this array change together, and the size with them: a spare slot would hold 0 and
// make DIRECT appear twice.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioOutputFlags, 19> enum_values<::aidl::android::media::audio::common::AudioOutputFlags> = {
    ::aidl::android::media::audio::common::AudioOutputFlags::DIRECT,
    ::aidl::android::media::audio::common::AudioOutputFlags::PRIMARY,
    ::aidl::android::media::audio::common::AudioOutputFlags::FAST,
    ::aidl::android::media::audio::common::AudioOutputFlags::DEEP_BUFFER,
    ::aidl::android::media::audio::common::AudioOutputFlags::COMPRESS_OFFLOAD,
    ::aidl::android::media::audio::common::AudioOutputFlags::NON_BLOCKING,
    ::aidl::android::media::audio::common::AudioOutputFlags::HW_AV_SYNC,
    ::aidl::android::media::audio::common::AudioOutputFlags::TTS,
    ::aidl::android::media::audio::common::AudioOutputFlags::RAW,
    ::aidl::android::media::audio::common::AudioOutputFlags::SYNC,
    ::aidl::android::media::audio::common::AudioOutputFlags::IEC958_NONAUDIO,
    ::aidl::android::media::audio::common::AudioOutputFlags::DIRECT_PCM,
    ::aidl::android::media::audio::common::AudioOutputFlags::MMAP_NOIRQ,
    ::aidl::android::media::audio::common::AudioOutputFlags::VOIP_RX,
    ::aidl::android::media::audio::common::AudioOutputFlags::INCALL_MUSIC,
    ::aidl::android::media::audio::common::AudioOutputFlags::GAPLESS_OFFLOAD,
    ::aidl::android::media::audio::common::AudioOutputFlags::SPATIALIZER,
    ::aidl::android::media::audio::common::AudioOutputFlags::ULTRASOUND,
    ::aidl::android::media::audio::common::AudioOutputFlags::BIT_PERFECT,
};

}  // namespace ndk::internal
