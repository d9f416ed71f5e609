#pragma once

#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Stereo to mono, in place: the mean of left and right.
class DownmixPcmProcessor : public PcmProcessor {
 public:
  DownmixPcmProcessor() : PcmProcessor("downmix") {}

  std::string ToYaml() override;
  std::optional<AlsaPcmDeviceConfig> SetUp(const AlsaPcmDeviceConfig& config) override;
  int Process(void* buffer, int frames) override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
