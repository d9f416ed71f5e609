/*
 * Lists the audio device kinds and gives each a printable name and a place in a compile-time list.
 * Input kinds take the numbers 1 to 15 and output kinds 129 to 147, with NONE at 0 outside both
 * groups. toString maps a value to its name, the stream operator prints that text, and enum_values
 * lets generic code walk the kinds in ascending order. A new kind needs an enumerator, a case and
 * an array entry, plus a larger array size.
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

// Kind of an audio device; input kinds start with IN_, output kinds with OUT_.
enum class AudioDeviceType : int32_t {
  // Zero, so a value-initialised AudioDeviceType is NONE; AudioDeviceDescription names it as its
  // default too.
  NONE = 0,
  // Inputs run without gaps from here to IN_BUS at 15, which leaves 16 to 128 unused between the
  // two groups.
  IN_DEFAULT = 1,
  IN_ACCESSORY = 2,
  IN_AFE_PROXY = 3,
  // From here on, input and output numbers no longer line up: IN_AFE_PROXY and OUT_AFE_PROXY are 3
  // and 131, a distance of 128, but IN_DEVICE and OUT_DEVICE are 4 and 133, a distance of 129.
  // Don't convert one direction to the other by adding a constant.
  IN_DEVICE = 4,
  IN_ECHO_REFERENCE = 5,
  IN_FM_TUNER = 6,
  IN_HEADSET = 7,
  IN_LOOPBACK = 8,
  IN_MICROPHONE = 9,
  IN_MICROPHONE_BACK = 10,
  IN_SUBMIX = 11,
  IN_TELEPHONY_RX = 12,
  IN_TV_TUNER = 13,
  IN_DOCK = 14,
  IN_BUS = 15,
  // Outputs start at 129, past the int8_t limit of 127, so this enum couldn't use the one-byte
  // type that AudioGainMode has.
  OUT_DEFAULT = 129,
  OUT_ACCESSORY = 130,
  OUT_AFE_PROXY = 131,
  OUT_CARKIT = 132,
  OUT_DEVICE = 133,
  OUT_ECHO_CANCELLER = 134,
  OUT_FM = 135,
  OUT_HEADPHONE = 136,
  OUT_HEADSET = 137,
  OUT_HEARING_AID = 138,
  OUT_LINE_AUX = 139,
  OUT_SPEAKER = 140,
  OUT_SPEAKER_EARPIECE = 141,
  OUT_SPEAKER_SAFE = 142,
  OUT_SUBMIX = 143,
  OUT_TELEPHONY_TX = 144,
  OUT_DOCK = 145,
  OUT_BROADCAST = 146,
  OUT_BUS = 147,
};

// The returned name keeps its IN_ or OUT_ prefix, so the two directions stay distinct in printed
// text: 7 gives "IN_HEADSET" and 137 gives "OUT_HEADSET".
[[nodiscard]] inline std::string toString(AudioDeviceType val) {
  switch (val) {
    case AudioDeviceType::NONE:
      return "NONE";
    case AudioDeviceType::IN_DEFAULT:
      return "IN_DEFAULT";
    case AudioDeviceType::IN_ACCESSORY:
      return "IN_ACCESSORY";
    case AudioDeviceType::IN_AFE_PROXY:
      return "IN_AFE_PROXY";
    case AudioDeviceType::IN_DEVICE:
      return "IN_DEVICE";
    case AudioDeviceType::IN_ECHO_REFERENCE:
      return "IN_ECHO_REFERENCE";
    case AudioDeviceType::IN_FM_TUNER:
      return "IN_FM_TUNER";
    case AudioDeviceType::IN_HEADSET:
      return "IN_HEADSET";
    case AudioDeviceType::IN_LOOPBACK:
      return "IN_LOOPBACK";
    case AudioDeviceType::IN_MICROPHONE:
      return "IN_MICROPHONE";
    case AudioDeviceType::IN_MICROPHONE_BACK:
      return "IN_MICROPHONE_BACK";
    case AudioDeviceType::IN_SUBMIX:
      return "IN_SUBMIX";
    case AudioDeviceType::IN_TELEPHONY_RX:
      return "IN_TELEPHONY_RX";
    case AudioDeviceType::IN_TV_TUNER:
      return "IN_TV_TUNER";
    case AudioDeviceType::IN_DOCK:
      return "IN_DOCK";
    case AudioDeviceType::IN_BUS:
      return "IN_BUS";
    case AudioDeviceType::OUT_DEFAULT:
      return "OUT_DEFAULT";
    case AudioDeviceType::OUT_ACCESSORY:
      return "OUT_ACCESSORY";
    case AudioDeviceType::OUT_AFE_PROXY:
      return "OUT_AFE_PROXY";
    case AudioDeviceType::OUT_CARKIT:
      return "OUT_CARKIT";
    case AudioDeviceType::OUT_DEVICE:
      return "OUT_DEVICE";
    case AudioDeviceType::OUT_ECHO_CANCELLER:
      return "OUT_ECHO_CANCELLER";
    case AudioDeviceType::OUT_FM:
      return "OUT_FM";
    case AudioDeviceType::OUT_HEADPHONE:
      return "OUT_HEADPHONE";
    case AudioDeviceType::OUT_HEADSET:
      return "OUT_HEADSET";
    case AudioDeviceType::OUT_HEARING_AID:
      return "OUT_HEARING_AID";
    case AudioDeviceType::OUT_LINE_AUX:
      return "OUT_LINE_AUX";
    case AudioDeviceType::OUT_SPEAKER:
      return "OUT_SPEAKER";
    case AudioDeviceType::OUT_SPEAKER_EARPIECE:
      return "OUT_SPEAKER_EARPIECE";
    case AudioDeviceType::OUT_SPEAKER_SAFE:
      return "OUT_SPEAKER_SAFE";
    case AudioDeviceType::OUT_SUBMIX:
      return "OUT_SUBMIX";
    case AudioDeviceType::OUT_TELEPHONY_TX:
      return "OUT_TELEPHONY_TX";
    case AudioDeviceType::OUT_DOCK:
      return "OUT_DOCK";
    case AudioDeviceType::OUT_BROADCAST:
      return "OUT_BROADCAST";
    case AudioDeviceType::OUT_BUS:
      return "OUT_BUS";
    // Catches numbers with no enumerator, which an int32_t enum can hold, for example after a
    // cast: 16 becomes "16". Because of this label, compilers usually don't warn about a missing
    // case, so a forgotten kind would print as a number.
    default:
      return std::to_string(static_cast<int32_t>(val));
  }
}
// A scoped enum doesn't convert to int by itself, so streaming it needs this overload, which is
// found through the namespace of the enum.
inline std::ostream& operator<<(std::ostream& os, AudioDeviceType val) { return os << toString(val); }

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Holds 35 entries: NONE, 15 inputs and 19 outputs. Positions match the values only up to IN_BUS;
// OUT_DEFAULT is at position 16 though its value is 129. An entry added without raising the size
// fails to compile, and a size raised without an entry leaves a trailing zero, that is, a second
// NONE.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioDeviceType, 35> enum_values<::aidl::android::media::audio::common::AudioDeviceType> = {
    ::aidl::android::media::audio::common::AudioDeviceType::NONE,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_DEFAULT,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_ACCESSORY,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_AFE_PROXY,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_DEVICE,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_ECHO_REFERENCE,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_FM_TUNER,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_HEADSET,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_LOOPBACK,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_MICROPHONE,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_MICROPHONE_BACK,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_SUBMIX,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_TELEPHONY_RX,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_TV_TUNER,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_DOCK,
    ::aidl::android::media::audio::common::AudioDeviceType::IN_BUS,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_DEFAULT,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_ACCESSORY,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_AFE_PROXY,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_CARKIT,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_DEVICE,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_ECHO_CANCELLER,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_FM,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_HEADPHONE,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_HEADSET,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_HEARING_AID,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_LINE_AUX,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_SPEAKER,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_SPEAKER_EARPIECE,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_SPEAKER_SAFE,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_SUBMIX,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_TELEPHONY_TX,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_DOCK,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_BROADCAST,
    ::aidl::android::media::audio::common::AudioDeviceType::OUT_BUS,
};

}  // namespace ndk::internal
