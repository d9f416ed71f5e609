#define LOG_TAG "AHal::DownmixPcmProcessor"

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

template <typename Sample, typename Wide>
void DownmixInteger(void* buffer, int frames) {
  auto* samples = static_cast<Sample*>(buffer);
  for (int i = 0; i < frames; ++i) {
    const Wide sum = static_cast<Wide>(samples[2 * i]) + static_cast<Wide>(samples[2 * i + 1]);
    samples[i] = static_cast<Sample>(sum / 2);
  }
}

}  // namespace

std::string DownmixPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  return yaml.ToString();
}

std::optional<AlsaPcmDeviceConfig> DownmixPcmProcessor::SetUp(const AlsaPcmDeviceConfig& config) {
  is_playback_ = config.direction;
  if (is_playback_) {
    if (config.channels != 2) {
      LOG(ERROR) << __func__ << ": the input channel (" << config.channels << ") is not stereo";
      return std::nullopt;
    }
    input_config_ = config;
    output_config_ = config;
    output_config_.channels = 1;
    return output_config_;
  }
  if (config.channels != 1) {
    LOG(ERROR) << __func__ << ": the output channel (" << config.channels << ") is not mono";
    return std::nullopt;
  }
  output_config_ = config;
  input_config_ = config;
  input_config_.channels = 2;
  return input_config_;
}

int DownmixPcmProcessor::Process(void* buffer, int frames) {
  if (!IsSetUp()) {
    LOG(WARNING) << __func__ << ": downmixer is not initialized";
    return 0;
  }
  switch (input_config_.pcm_type) {
    case PcmType::INT_16_BIT:
      DownmixInteger<int16_t, int32_t>(buffer, frames);
      break;
    case PcmType::INT_32_BIT:
      DownmixInteger<int32_t, int64_t>(buffer, frames);
      break;
    case PcmType::FLOAT_32_BIT: {
      auto* samples = static_cast<float*>(buffer);
      for (int i = 0; i < frames; ++i) samples[i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5f;
      break;
    }
    default:
      break;
  }
  return frames;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
