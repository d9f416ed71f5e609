/*
 * Numbers the data paths a session can use, by profile, direction, and software or hardware
 * offload.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// Data path of one Bluetooth audio session.
enum class SessionType : int8_t {
  UNKNOWN = 0,
  // The values are not grouped by profile: A2DP takes 1 and 2 but also 10 and 11. Test for named
  // values, not for a numeric range.
  A2DP_SOFTWARE_ENCODING_DATAPATH = 1,
  A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH = 2,
  HEARING_AID_SOFTWARE_ENCODING_DATAPATH = 3,
  LE_AUDIO_SOFTWARE_ENCODING_DATAPATH = 4,
  LE_AUDIO_SOFTWARE_DECODING_DATAPATH = 5,
  LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH = 6,
  LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH = 7,
  LE_AUDIO_BROADCAST_SOFTWARE_ENCODING_DATAPATH = 8,
  LE_AUDIO_BROADCAST_HARDWARE_OFFLOAD_ENCODING_DATAPATH = 9,
  A2DP_SOFTWARE_DECODING_DATAPATH = 10,
  A2DP_HARDWARE_OFFLOAD_DECODING_DATAPATH = 11,
  HFP_SOFTWARE_ENCODING_DATAPATH = 12,
  HFP_SOFTWARE_DECODING_DATAPATH = 13,
  HFP_HARDWARE_OFFLOAD_DATAPATH = 14,
};

[[nodiscard]] inline std::string toString(SessionType val) {
  // Prints the number instead of the name, so A2DP_SOFTWARE_DECODING_DATAPATH appears as
  // "SessionType(10)". Values without an enumerator come out in the same form.
  return "SessionType(" + std::to_string(static_cast<int>(val)) + ")";
}
inline std::ostream& operator<<(std::ostream& os, SessionType val) { return os << toString(val); }

}  // namespace aidl::android::hardware::bluetooth::audio
