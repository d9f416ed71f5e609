/*
 * Numbers the codecs that the A2DP and LE-audio configurations refer to, and prints them by table
 * lookup. The enumerators run from 0 to 11 without gaps, which lets the value serve directly as
 * the table index.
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

// Codec of a Bluetooth audio path.
enum class CodecType : int32_t {
  UNKNOWN = 0,
  SBC = 1,
  AAC = 2,
  APTX = 3,
  APTX_HD = 4,
  LDAC = 5,
  LC3 = 6,
  VENDOR = 7,
  APTX_ADAPTIVE = 8,
  OPUS = 9,
  APTX_ADAPTIVE_LE = 10,
  APTX_ADAPTIVE_LEX = 11,
};

[[nodiscard]] inline std::string toString(CodecType val) {
  static constexpr const char* kNames[] = {"UNKNOWN", "SBC",  "AAC",    "APTX",
                                           "APTX_HD", "LDAC", "LC3",    "VENDOR",
                                           "APTX_ADAPTIVE", "OPUS", "APTX_ADAPTIVE_LE",
                                           "APTX_ADAPTIVE_LEX"};
  const auto i = static_cast<int32_t>(val);
  // The bound 12 is the number of entries in kNames and must grow with it. Value 9 gives "OPUS",
  // while 12 and -1 miss the table and print as digits.
  return i >= 0 && i < 12 ? kNames[i] : std::to_string(i);
}
inline std::ostream& operator<<(std::ostream& os, CodecType val) { return os << toString(val); }

}  // namespace aidl::android::hardware::bluetooth::audio
