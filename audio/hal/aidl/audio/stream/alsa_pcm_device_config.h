#pragma once

#include <aidl/android/media/audio/common/PcmType.h>

#include <cstdint>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio {

using ::aidl::android::media::audio::common::PcmType;

// One ALSA PCM device and the stream format on it. Plain record of seven
// 32-bit fields; the builders keep constant tables of it.
struct AlsaPcmDeviceConfig {
  alignas(4) bool direction = true;  // true: playback, false: capture
  int32_t pcm_device = 0;
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t period_size = 0;
  int32_t period_count = 0;
  alignas(4) PcmType pcm_type = PcmType::DEFAULT;

  bool operator==(const AlsaPcmDeviceConfig&) const = default;

  // YAML mapping: "In or out", "PCM device", ..., "PCM type".
  std::string ToYaml() const;
};
static_assert(sizeof(AlsaPcmDeviceConfig) == 7 * 4);

// DEFAULT 1, INT_16_BIT 2, INT_32_BIT 4, FIXED_Q_8_24 4, FLOAT_32_BIT 4,
// INT_24_BIT 3; 0 for anything else.
int BytesPerSample(PcmType type);
// "DEFAULT", "INT_16_BIT", ... or the number.
std::string PcmTypeName(PcmType type);

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
