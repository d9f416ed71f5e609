/*
 * Describes a device by its type and a connection text, kept as two independent members. The
 * constants give the spellings for connection, but other text can be stored too, since the member
 * is a plain string and nothing here checks it.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDeviceType.h>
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

// Kind of a device and how it is connected (one of the CONNECTION_* texts, or
// empty for built-in devices).
struct AudioDeviceDescription {
  static inline const char* descriptor = "android.media.audio.common.AudioDeviceDescription";

  // These are std::string objects, so they can be assigned to or compared with connection
  // directly. The match is exact: "USB" is not equal to CONNECTION_USB.
  static inline const std::string CONNECTION_ANALOG = "analog";
  static inline const std::string CONNECTION_BT_A2DP = "bt-a2dp";
  static inline const std::string CONNECTION_BT_LE = "bt-le";
  static inline const std::string CONNECTION_BT_SCO = "bt-sco";
  static inline const std::string CONNECTION_BUS = "bus";
  static inline const std::string CONNECTION_HDMI = "hdmi";
  static inline const std::string CONNECTION_HDMI_ARC = "hdmi-arc";
  static inline const std::string CONNECTION_HDMI_EARC = "hdmi-earc";
  static inline const std::string CONNECTION_IP_V4 = "ip-v4";
  static inline const std::string CONNECTION_SPDIF = "spdif";
  static inline const std::string CONNECTION_WIRELESS = "wireless";
  static inline const std::string CONNECTION_USB = "usb";
  static inline const std::string CONNECTION_VIRTUAL = "virtual";

  ::aidl::android::media::audio::common::AudioDeviceType type = ::aidl::android::media::audio::common::AudioDeviceType::NONE;
  // Empty by default, so a default description has type NONE and no connection.
  std::string connection;

  bool operator==(const AudioDeviceDescription&) const = default;
  // Orders by the number of type, then by connection as text: for one type, "bt-a2dp" comes before
  // "bt-le", and an empty connection comes before both.
  auto operator<=>(const AudioDeviceDescription&) const = default;

  std::string toString() const {
    return std::string("AudioDeviceDescription{") + "type: " + ::aidl::audio_internal::ToString(type) +
           ", connection: " + ::aidl::audio_internal::ToString(connection) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioDeviceDescription& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
