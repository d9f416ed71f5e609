/*
 * Holds the settings of an AAC stream as a plain comparable value.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/ChannelMode.h>
#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// MPEG object type of an AAC stream.
enum class AacObjectType : int8_t {
  MPEG2_LC = 0,
  MPEG4_LC = 1,
  MPEG4_LTP = 2,
  MPEG4_SCALABLE = 3,
};

struct AacConfiguration {
  AacObjectType objectType = AacObjectType::MPEG2_LC;
  // Zero until filled in, as is bitsPerSample, so a default-made configuration describes no usable
  // stream.
  int32_t sampleRateHz = 0;
  ChannelMode channelMode = ChannelMode::UNKNOWN;
  bool variableBitRateEnabled = false;
  int8_t bitsPerSample = 0;

  bool operator==(const AacConfiguration&) const = default;
  // Orders by objectType first, then by the remaining fields as declared.
  auto operator<=>(const AacConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
