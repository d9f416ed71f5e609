/*
 * Holds LC3 parameters as a plain value that can be compared and sorted.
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

// LC3 stream parameters.
struct Lc3Configuration {
  int8_t pcmBitDepth = 0;
  int32_t samplingFrequencyHz = 0;
  int32_t frameDurationUs = 0;
  int32_t octetsPerFrame = 0;
  int8_t blocksPerSdu = 0;

  bool operator==(const Lc3Configuration&) const = default;
  // Compares fields in declaration order, so moving a field changes sorting: bit depth 16 at 48000
  // Hz precedes 24 at 16000 Hz.
  auto operator<=>(const Lc3Configuration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
