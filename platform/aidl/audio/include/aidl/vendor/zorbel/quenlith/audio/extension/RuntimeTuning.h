/*
 * Carries the id of a tuner and its raw bytes for the run-time tuning calls of IAudioExtension.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// A run-time tuning request or answer of one tuner.
struct RuntimeTuning {
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.RuntimeTuning";
  int32_t tuningId = 0;
  std::vector<uint8_t> buffer;

  bool operator==(const RuntimeTuning&) const = default;
  // Compares tuningId first, then the buffers byte by byte; a buffer that is a prefix of another
  // sorts before it.
  auto operator<=>(const RuntimeTuning&) const = default;

  std::string toString() const {
    // Prints the whole buffer in decimal: id 2 with bytes 1 and 255 gives "RuntimeTuning{tuningId:
    // 2, buffer: [1, 255]}".
    return std::string("RuntimeTuning{") +
           "tuningId: " + ::aidl::audio_internal::ToString(tuningId) +
           ", buffer: " + ::aidl::audio_internal::ToString(buffer) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const RuntimeTuning& value) {
  return os << value.toString();
}

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
