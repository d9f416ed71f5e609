/*
 * Holds the validity test and the pass-through set-up shared by processors whose output format
 * equals their input.
 */
#include "audio/hal/aidl/audio/stream/processor/pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

bool PcmProcessor::IsValid(const AlsaPcmDeviceConfig& config) {
  return config.pcm_device >= 0 && config.channels >= 1 && config.rate >= 1 &&
         config.period_size >= 1 && config.period_count >= 1;
}

// False until set-up has replaced both configs, because kUnsetConfig carries device -1, which
// IsValid rejects.
bool PcmProcessor::IsSetUp() const { return IsValid(input_config_) && IsValid(output_config_); }

std::optional<AlsaPcmDeviceConfig> PcmProcessor::PassThrough(const AlsaPcmDeviceConfig& config) {
  is_playback_ = config.direction;
  input_config_ = config;
  output_config_ = config;
  return config;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
