/*
 * Stores a UUID as separate numeric fields plus a byte list, comparable and printable as a plain
 * value. Field widths and the node length are not enforced here, and a default object has zeros
 * and an empty node.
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

// A 128-bit identifier in the layout of RFC 4122: three time fields, the
// clock sequence and the node (6 bytes in a well-formed identifier).
struct AudioUuid {
  static inline const char* descriptor = "android.media.audio.common.AudioUuid";
  // Holds 32 bits in a signed type, so 0x80000000 and above read as negative numbers.
  int32_t timeLow = 0;
  int32_t timeMid = 0;
  int32_t timeHiAndVersion = 0;
  int32_t clockSeq = 0;
  std::vector<uint8_t> node;

  bool operator==(const AudioUuid&) const = default;
  // Because the fields are signed, a timeLow of 0x80000000 sorts before 0; the order is consistent
  // but differs from that of the unsigned values.
  auto operator<=>(const AudioUuid&) const = default;

  std::string toString() const {
    return std::string("AudioUuid{") + "timeLow: " + ::aidl::audio_internal::ToString(timeLow) +
           ", timeMid: " + ::aidl::audio_internal::ToString(timeMid) +
           ", timeHiAndVersion: " + ::aidl::audio_internal::ToString(timeHiAndVersion) +
           ", clockSeq: " + ::aidl::audio_internal::ToString(clockSeq) +
           ", node: " + ::aidl::audio_internal::ToString(node) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioUuid& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
