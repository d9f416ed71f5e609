/*
 * Holds the PCM format and the data interval of a session, with equality that covers all three
 * fields and so detects any change.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// PCM data-path parameters of a software session.
struct PcmConfiguration {
  int32_t sampleRateHz = 0;
  int8_t bitsPerSample = 0;
  int32_t dataIntervalUs = 0;

  bool operator==(const PcmConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
