/*
 * Names the stream types of a playback and gives each a fixed number, a text form and a place in
 * an iterable list. The three are written out separately, so an enumerator added to the enum also
 * needs a case in toString and an entry in enum_values. AudioPortMixExtUseCase stores this type
 * under its stream tag.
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

// Legacy stream type of a playback.
enum class AudioStreamType : int32_t {
  // Two negative values precede the ordinary types, so a table indexed by stream type needs an
  // offset of 2: INVALID lands at 0 and CALL_ASSISTANT at 16.
  INVALID = -2,
  SYS_RESERVED_DEFAULT = -1,
  // Zero is a real stream type here, so a value-initialized AudioStreamType means VOICE_CALL,
  // neither the default nor the invalid type. Code that wants one of those has to set it
  // explicitly.
  VOICE_CALL = 0,
  SYSTEM = 1,
  RING = 2,
  MUSIC = 3,
  ALARM = 4,
  NOTIFICATION = 5,
  BLUETOOTH_SCO = 6,
  ENFORCED_AUDIBLE = 7,
  DTMF = 8,
  TTS = 9,
  ACCESSIBILITY = 10,
  ASSISTANT = 11,
  SYS_RESERVED_REROUTING = 12,
  SYS_RESERVED_PATCH = 13,
  CALL_ASSISTANT = 14,
};

// The default branch covers numbers that no enumerator names: 15 comes back as "15". A forgotten
// case for a new enumerator would likewise print its number instead of its name.
[[nodiscard]] inline std::string toString(AudioStreamType val) {
  switch (val) {
    case AudioStreamType::INVALID:
      return "INVALID";
    case AudioStreamType::SYS_RESERVED_DEFAULT:
      return "SYS_RESERVED_DEFAULT";
    case AudioStreamType::VOICE_CALL:
      return "VOICE_CALL";
    case AudioStreamType::SYSTEM:
      return "SYSTEM";
    case AudioStreamType::RING:
      return "RING";
    case AudioStreamType::MUSIC:
      return "MUSIC";
    case AudioStreamType::ALARM:
      return "ALARM";
    case AudioStreamType::NOTIFICATION:
      return "NOTIFICATION";
    case AudioStreamType::BLUETOOTH_SCO:
      return "BLUETOOTH_SCO";
    case AudioStreamType::ENFORCED_AUDIBLE:
      return "ENFORCED_AUDIBLE";
    case AudioStreamType::DTMF:
      return "DTMF";
    case AudioStreamType::TTS:
      return "TTS";
    case AudioStreamType::ACCESSIBILITY:
      return "ACCESSIBILITY";
    case AudioStreamType::ASSISTANT:
      return "ASSISTANT";
    case AudioStreamType::SYS_RESERVED_REROUTING:
      return "SYS_RESERVED_REROUTING";
    case AudioStreamType::SYS_RESERVED_PATCH:
      return "SYS_RESERVED_PATCH";
    case AudioStreamType::CALL_ASSISTANT:
      return "CALL_ASSISTANT";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioStreamType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// The values run without a gap from -2 to 14, which makes 17 entries, listed here in ascending
// order for ndk::enum_range. The size must be raised along with the list, since an extra
// initializer is a compile error.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioStreamType, 17> enum_values<::aidl::android::media::audio::common::AudioStreamType> = {
    ::aidl::android::media::audio::common::AudioStreamType::INVALID,
    ::aidl::android::media::audio::common::AudioStreamType::SYS_RESERVED_DEFAULT,
    ::aidl::android::media::audio::common::AudioStreamType::VOICE_CALL,
    ::aidl::android::media::audio::common::AudioStreamType::SYSTEM,
    ::aidl::android::media::audio::common::AudioStreamType::RING,
    ::aidl::android::media::audio::common::AudioStreamType::MUSIC,
    ::aidl::android::media::audio::common::AudioStreamType::ALARM,
    ::aidl::android::media::audio::common::AudioStreamType::NOTIFICATION,
    ::aidl::android::media::audio::common::AudioStreamType::BLUETOOTH_SCO,
    ::aidl::android::media::audio::common::AudioStreamType::ENFORCED_AUDIBLE,
    ::aidl::android::media::audio::common::AudioStreamType::DTMF,
    ::aidl::android::media::audio::common::AudioStreamType::TTS,
    ::aidl::android::media::audio::common::AudioStreamType::ACCESSIBILITY,
    ::aidl::android::media::audio::common::AudioStreamType::ASSISTANT,
    ::aidl::android::media::audio::common::AudioStreamType::SYS_RESERVED_REROUTING,
    ::aidl::android::media::audio::common::AudioStreamType::SYS_RESERVED_PATCH,
    ::aidl::android::media::audio::common::AudioStreamType::CALL_ASSISTANT,
};

}  // namespace ndk::internal
