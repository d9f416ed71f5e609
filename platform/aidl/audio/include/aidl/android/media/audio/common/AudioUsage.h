/*
 * Names the purposes a playback can have, with fixed numbers, a text form and an iterable list.
 * The switch in toString and the enum_values array repeat the enumerators by hand, so all three
 * places must change together. A value travels as its int32_t number; toString turns it into the
 * enumerator's name, or into digits when it has none, and operator<< reuses that text.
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

// Purpose of a playback.
enum class AudioUsage : int32_t {
  INVALID = -1,
  // A value-initialized AudioUsage is UNKNOWN, which is a different value from INVALID at -1; code
  // that tests for a missing usage has to decide which of the two it means.
  UNKNOWN = 0,
  // The numbering is separate from that of AudioStreamType: ALARM is 4 and NOTIFICATION 5 in both,
  // but MEDIA is 1 here while MUSIC is 3 there, and ASSISTANT is 16 here and 11 there. A cast
  // between the enums therefore gives wrong results for some values, and a conversion needs an
  // explicit mapping.
  MEDIA = 1,
  // AudioSource has an enumerator of the same name with the value 7, so the bare number does not
  // tell which enum it came from.
  VOICE_COMMUNICATION = 2,
  VOICE_COMMUNICATION_SIGNALLING = 3,
  ALARM = 4,
  NOTIFICATION = 5,
  NOTIFICATION_TELEPHONY_RINGTONE = 6,
  SYS_RESERVED_NOTIFICATION_COMMUNICATION_REQUEST = 7,
  SYS_RESERVED_NOTIFICATION_COMMUNICATION_INSTANT = 8,
  SYS_RESERVED_NOTIFICATION_COMMUNICATION_DELAYED = 9,
  NOTIFICATION_EVENT = 10,
  ASSISTANCE_ACCESSIBILITY = 11,
  ASSISTANCE_NAVIGATION_GUIDANCE = 12,
  ASSISTANCE_SONIFICATION = 13,
  GAME = 14,
  VIRTUAL_SOURCE = 15,
  ASSISTANT = 16,
  CALL_ASSISTANT = 17,
  // The last four usages start at 1000, leaving 18 to 999 without names. A range check such as "at
  // most CALL_ASSISTANT" would leave them out.
  EMERGENCY = 1000,
  SAFETY = 1001,
  VEHICLE_STATUS = 1002,
  ANNOUNCEMENT = 1003,
};

// Numbers in the gap and beyond the end take the default branch, so 18 gives "18" and 1004 gives
// "1004". The result is a readable label and not a guarantee that the value is a named one.
[[nodiscard]] inline std::string toString(AudioUsage val) {
  switch (val) {
    case AudioUsage::INVALID:
      return "INVALID";
    case AudioUsage::UNKNOWN:
      return "UNKNOWN";
    case AudioUsage::MEDIA:
      return "MEDIA";
    case AudioUsage::VOICE_COMMUNICATION:
      return "VOICE_COMMUNICATION";
    case AudioUsage::VOICE_COMMUNICATION_SIGNALLING:
      return "VOICE_COMMUNICATION_SIGNALLING";
    case AudioUsage::ALARM:
      return "ALARM";
    case AudioUsage::NOTIFICATION:
      return "NOTIFICATION";
    case AudioUsage::NOTIFICATION_TELEPHONY_RINGTONE:
      return "NOTIFICATION_TELEPHONY_RINGTONE";
    case AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_REQUEST:
      return "SYS_RESERVED_NOTIFICATION_COMMUNICATION_REQUEST";
    case AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_INSTANT:
      return "SYS_RESERVED_NOTIFICATION_COMMUNICATION_INSTANT";
    case AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_DELAYED:
      return "SYS_RESERVED_NOTIFICATION_COMMUNICATION_DELAYED";
    case AudioUsage::NOTIFICATION_EVENT:
      return "NOTIFICATION_EVENT";
    case AudioUsage::ASSISTANCE_ACCESSIBILITY:
      return "ASSISTANCE_ACCESSIBILITY";
    case AudioUsage::ASSISTANCE_NAVIGATION_GUIDANCE:
      return "ASSISTANCE_NAVIGATION_GUIDANCE";
    case AudioUsage::ASSISTANCE_SONIFICATION:
      return "ASSISTANCE_SONIFICATION";
    case AudioUsage::GAME:
      return "GAME";
    case AudioUsage::VIRTUAL_SOURCE:
      return "VIRTUAL_SOURCE";
    case AudioUsage::ASSISTANT:
      return "ASSISTANT";
    case AudioUsage::CALL_ASSISTANT:
      return "CALL_ASSISTANT";
    case AudioUsage::EMERGENCY:
      return "EMERGENCY";
    case AudioUsage::SAFETY:
      return "SAFETY";
    case AudioUsage::VEHICLE_STATUS:
      return "VEHICLE_STATUS";
    case AudioUsage::ANNOUNCEMENT:
      return "ANNOUNCEMENT";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioUsage val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Holds 23 entries: 19 for the values -1 to 17 and 4 for 1000 to 1003. ndk::enum_range walks this
// array and so skips the gap. An entry left out while the size stays the same would put a 0 at the
// end, showing UNKNOWN a second time.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioUsage, 23> enum_values<::aidl::android::media::audio::common::AudioUsage> = {
    ::aidl::android::media::audio::common::AudioUsage::INVALID,
    ::aidl::android::media::audio::common::AudioUsage::UNKNOWN,
    ::aidl::android::media::audio::common::AudioUsage::MEDIA,
    ::aidl::android::media::audio::common::AudioUsage::VOICE_COMMUNICATION,
    ::aidl::android::media::audio::common::AudioUsage::VOICE_COMMUNICATION_SIGNALLING,
    ::aidl::android::media::audio::common::AudioUsage::ALARM,
    ::aidl::android::media::audio::common::AudioUsage::NOTIFICATION,
    ::aidl::android::media::audio::common::AudioUsage::NOTIFICATION_TELEPHONY_RINGTONE,
    ::aidl::android::media::audio::common::AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_REQUEST,
    ::aidl::android::media::audio::common::AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_INSTANT,
    ::aidl::android::media::audio::common::AudioUsage::SYS_RESERVED_NOTIFICATION_COMMUNICATION_DELAYED,
    ::aidl::android::media::audio::common::AudioUsage::NOTIFICATION_EVENT,
    ::aidl::android::media::audio::common::AudioUsage::ASSISTANCE_ACCESSIBILITY,
    ::aidl::android::media::audio::common::AudioUsage::ASSISTANCE_NAVIGATION_GUIDANCE,
    ::aidl::android::media::audio::common::AudioUsage::ASSISTANCE_SONIFICATION,
    ::aidl::android::media::audio::common::AudioUsage::GAME,
    ::aidl::android::media::audio::common::AudioUsage::VIRTUAL_SOURCE,
    ::aidl::android::media::audio::common::AudioUsage::ASSISTANT,
    ::aidl::android::media::audio::common::AudioUsage::CALL_ASSISTANT,
    ::aidl::android::media::audio::common::AudioUsage::EMERGENCY,
    ::aidl::android::media::audio::common::AudioUsage::SAFETY,
    ::aidl::android::media::audio::common::AudioUsage::VEHICLE_STATUS,
    ::aidl::android::media::audio::common::AudioUsage::ANNOUNCEMENT,
};

}  // namespace ndk::internal
