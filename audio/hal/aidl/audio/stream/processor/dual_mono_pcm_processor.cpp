// Replaces the channels of a frame with their mean, in place, while a flag is on. Process reads
// the flag once per buffer, sends stereo to the active sample kernels and handles other channel
// counts with the generic loops here. The channel count and sample type come from the config kept
// at set-up.
#define LOG_TAG "AHal::DualMonoPcmProcessor"

#include "audio/hal/aidl/audio/stream/processor/dual_mono_pcm_processor.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

// Integer mean: each term divided first (truncated), as the DSP does.
// Stereo goes through the sample kernels.
template <typename Sample>
void MeanInteger(void* buffer, int frames, int channels) {
  // Dividing before adding keeps the sum within the sample type's range, so the narrowing cast
  // loses nothing. The cost is rounding: four channels of 7 give 1 + 1 + 1 + 1 = 4, not 7.
  auto* samples = static_cast<Sample*>(buffer);
  for (int i = 0; i < frames; ++i) {
    Sample* frame = samples + static_cast<size_t>(i) * channels;
    int64_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c] / channels;
    // Written in a second pass because the sum needs the original value of every channel.
    for (int c = 0; c < channels; ++c) frame[c] = static_cast<Sample>(sum);
  }
}

void MeanFloat(void* buffer, int frames, int channels) {
  auto* samples = static_cast<float*>(buffer);
  for (int i = 0; i < frames; ++i) {
    float* frame = samples + static_cast<size_t>(i) * channels;
    float sum = 0.0f;
    // Four channels of 1.0, 0, 0 and 0 all become 0.25.
    for (int c = 0; c < channels; ++c) sum += frame[c] / static_cast<float>(channels);
    for (int c = 0; c < channels; ++c) frame[c] = sum;
  }
}

}  // namespace

std::string DualMonoPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  yaml.Put("Enabled", enabled_.load());
  return yaml.ToString();
}

std::optional<AlsaPcmDeviceConfig> DualMonoPcmProcessor::SetUp(const AlsaPcmDeviceConfig& config) {
  return PassThrough(config);
}

int DualMonoPcmProcessor::Process(void* buffer, int frames) {
  if (!IsSetUp()) {
    LOG(WARNING) << __func__ << ": dual mono is not initialized";
    return 0;
  }
  // Relaxed order is enough because the flag publishes no other data. A change made during a
  // buffer takes effect at the next call.
  if (!enabled_.load(std::memory_order_relaxed)) return frames;
  const int channels = input_config_.channels;
  if (channels == 2) {
    const pcm_kernels::Kernels& k = pcm_kernels::ActiveKernels();
    switch (input_config_.pcm_type) {
      case PcmType::FLOAT_32_BIT:
        k.dual_mono_f32(static_cast<float*>(buffer), frames);
        return frames;
      case PcmType::INT_32_BIT:
        k.dual_mono_i32(static_cast<int32_t*>(buffer), frames);
        return frames;
      case PcmType::INT_16_BIT:
        k.dual_mono_i16(static_cast<int16_t*>(buffer), frames);
        return frames;
      default:
        // Leaves the stereo branch for the switch below, whose default case logs the unsupported
        // type.
        break;
    }
  }
  switch (input_config_.pcm_type) {
    case PcmType::FLOAT_32_BIT:
      MeanFloat(buffer, frames, channels);
      break;
    case PcmType::INT_32_BIT:
      MeanInteger<int32_t>(buffer, frames, channels);
      break;
    case PcmType::INT_16_BIT:
      MeanInteger<int16_t>(buffer, frames, channels);
      break;
    default:
      LOG(WARNING) << __func__ << ": unsupported format " << PcmTypeName(input_config_.pcm_type)
                   << ", do nothing";
      break;
  }
  return frames;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
