/*
 * Names the purposes a capture can have and gives each a fixed number, a text form and a place in
 * an iterable list. The enum, the switch in toString and the enum_values array each spell out the
 * same sixteen enumerators, so a change to one has to be made in all three. AudioPortMixExtUseCase
 * uses the type as the payload of its source tag.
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

// Purpose of a capture.
enum class AudioSource : int32_t {
  SYS_RESERVED_INVALID = -1,
  // Zero is DEFAULT, so a value-initialized AudioSource means the default source and not the
  // invalid one.
  DEFAULT = 0,
  MIC = 1,
  VOICE_UPLINK = 2,
  VOICE_DOWNLINK = 3,
  VOICE_CALL = 4,
  CAMCORDER = 5,
  VOICE_RECOGNITION = 6,
  VOICE_COMMUNICATION = 7,
  REMOTE_SUBMIX = 8,
  UNPROCESSED = 9,
  VOICE_PERFORMANCE = 10,
  // The numbers jump from 10 to 1997 here, so the values cannot serve as indexes into a dense
  // table.
  ECHO_REFERENCE = 1997,
  FM_TUNER = 1998,
  HOTWORD = 1999,
  ULTRASOUND = 2000,
};

// A number without an enumerator, such as 11, falls to the default branch and is returned as "11",
// so text is produced for unknown values too.
[[nodiscard]] inline std::string toString(AudioSource val) {
  switch (val) {
    case AudioSource::SYS_RESERVED_INVALID:
      return "SYS_RESERVED_INVALID";
    case AudioSource::DEFAULT:
      return "DEFAULT";
    case AudioSource::MIC:
      return "MIC";
    case AudioSource::VOICE_UPLINK:
      return "VOICE_UPLINK";
    case AudioSource::VOICE_DOWNLINK:
      return "VOICE_DOWNLINK";
    case AudioSource::VOICE_CALL:
      return "VOICE_CALL";
    case AudioSource::CAMCORDER:
      return "CAMCORDER";
    case AudioSource::VOICE_RECOGNITION:
      return "VOICE_RECOGNITION";
    case AudioSource::VOICE_COMMUNICATION:
      return "VOICE_COMMUNICATION";
    case AudioSource::REMOTE_SUBMIX:
      return "REMOTE_SUBMIX";
    case AudioSource::UNPROCESSED:
      return "UNPROCESSED";
    case AudioSource::VOICE_PERFORMANCE:
      return "VOICE_PERFORMANCE";
    case AudioSource::ECHO_REFERENCE:
      return "ECHO_REFERENCE";
    case AudioSource::FM_TUNER:
      return "FM_TUNER";
    case AudioSource::HOTWORD:
      return "HOTWORD";
    case AudioSource::ULTRASOUND:
      return "ULTRASOUND";
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
// A scoped enum has no implicit conversion to int, so streaming one needs this overload; it is
// found by argument-dependent lookup because it shares the enum's namespace.
inline std::ostream& operator<<(std::ostream& os, AudioSource val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Lets ndk::enum_range visit just the 16 named values; a loop over the integers from -1 to 2000
// would make 2002 steps and mostly hit numbers without a name.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioSource, 16> enum_values<::aidl::android::media::audio::common::AudioSource> = {
    ::aidl::android::media::audio::common::AudioSource::SYS_RESERVED_INVALID,
    ::aidl::android::media::audio::common::AudioSource::DEFAULT,
    ::aidl::android::media::audio::common::AudioSource::MIC,
    ::aidl::android::media::audio::common::AudioSource::VOICE_UPLINK,
    ::aidl::android::media::audio::common::AudioSource::VOICE_DOWNLINK,
    ::aidl::android::media::audio::common::AudioSource::VOICE_CALL,
    ::aidl::android::media::audio::common::AudioSource::CAMCORDER,
    ::aidl::android::media::audio::common::AudioSource::VOICE_RECOGNITION,
    ::aidl::android::media::audio::common::AudioSource::VOICE_COMMUNICATION,
    ::aidl::android::media::audio::common::AudioSource::REMOTE_SUBMIX,
    ::aidl::android::media::audio::common::AudioSource::UNPROCESSED,
    ::aidl::android::media::audio::common::AudioSource::VOICE_PERFORMANCE,
    ::aidl::android::media::audio::common::AudioSource::ECHO_REFERENCE,
    ::aidl::android::media::audio::common::AudioSource::FM_TUNER,
    ::aidl::android::media::audio::common::AudioSource::HOTWORD,
    ::aidl::android::media::audio::common::AudioSource::ULTRASOUND,
};

}  // namespace ndk::internal
