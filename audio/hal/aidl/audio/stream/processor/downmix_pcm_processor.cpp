// Halves stereo PCM to mono through the active sample kernels, for playback and capture alike.
// SetUp derives the missing side of the conversion from the side it is given, and Process then
// picks a kernel by the input sample type.
#define LOG_TAG "AHal::DownmixPcmProcessor"

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
std::string DownmixPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  return yaml.ToString();
}

// For playback the given config is the input, so stereo comes in and the mono output config is
// returned. For capture it is the output, so mono is requested and the stereo input config is
// returned.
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
  const pcm_kernels::Kernels& k = pcm_kernels::ActiveKernels();
  switch (input_config_.pcm_type) {
    case PcmType::INT_16_BIT:
      k.downmix_i16(static_cast<int16_t*>(buffer), frames);
      break;
    case PcmType::INT_32_BIT:
      k.downmix_i32(static_cast<int32_t*>(buffer), frames);
      break;
    case PcmType::FLOAT_32_BIT:
      k.downmix_f32(static_cast<float*>(buffer), frames);
      break;
    default:
      break;
  }
  // The frame count is unchanged; a frame just shrinks from two samples to one.
  return frames;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
