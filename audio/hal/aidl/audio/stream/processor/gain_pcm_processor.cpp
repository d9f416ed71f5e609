#define LOG_TAG "AHal::GainPcmProcessor"

#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

// Back to the sample type, truncated toward zero. A full-scale 32-bit sample
// becomes 2^31 as a float, which does not fit: it saturates instead of
// wrapping to the negative full scale.
template <typename Sample>
inline Sample ToSample(float value) {
  if constexpr (std::is_same_v<Sample, int32_t>) {
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<Sample>(value);
}

// Multiplies each sample of frame i by gain(i).
template <typename Sample, typename GainAt>
void Apply(void* buffer, int frames, int channels, GainAt gain_at) {
  auto* samples = static_cast<Sample*>(buffer);
  for (int i = 0; i < frames; ++i) {
    const float gain = gain_at(i);
    for (int c = 0; c < channels; ++c) {
      Sample& s = samples[static_cast<size_t>(i) * channels + c];
      s = ToSample<Sample>(static_cast<float>(s) * gain);
    }
  }
}

// Constant gain over every sample: one flat loop the compiler can vectorise.
template <typename Sample>
void ApplyConstant(void* buffer, size_t samples, float gain) {
  auto* s = static_cast<Sample*>(buffer);
  for (size_t n = 0; n < samples; ++n) s[n] = ToSample<Sample>(static_cast<float>(s[n]) * gain);
}

void ApplyConstantByType(PcmType type, void* buffer, size_t samples, float gain) {
  switch (type) {
    case PcmType::INT_16_BIT:
      ApplyConstant<int16_t>(buffer, samples, gain);
      break;
    case PcmType::INT_32_BIT:
      ApplyConstant<int32_t>(buffer, samples, gain);
      break;
    case PcmType::FLOAT_32_BIT:
      ApplyConstant<float>(buffer, samples, gain);
      break;
    default:
      break;
  }
}

template <typename GainAt>
void ApplyByType(PcmType type, void* buffer, int frames, int channels, GainAt gain_at) {
  switch (type) {
    case PcmType::INT_16_BIT:
      Apply<int16_t>(buffer, frames, channels, gain_at);
      break;
    case PcmType::INT_32_BIT:
      Apply<int32_t>(buffer, frames, channels, gain_at);
      break;
    case PcmType::FLOAT_32_BIT:
      Apply<float>(buffer, frames, channels, gain_at);
      break;
    default:
      break;
  }
}

}  // namespace

std::string GainPcmProcessor::ToYaml() {
  utils::YamlMapping yaml;
  yaml.Put("Name", name_);
  yaml.Put("Target gain", target_gain_.load());
  yaml.Put("Current gain", current_gain_.load());
  return yaml.ToString();
}

std::optional<AlsaPcmDeviceConfig> GainPcmProcessor::SetUp(const AlsaPcmDeviceConfig& config) {
  return PassThrough(config);
}

int GainPcmProcessor::Process(void* buffer, int frames) {
  if (!IsSetUp()) {
    LOG(WARNING) << __func__ << ": gain processor is not initialized";
    return 0;
  }
  const PcmType type = input_config_.pcm_type;
  if (type != PcmType::INT_16_BIT && type != PcmType::INT_32_BIT &&
      type != PcmType::FLOAT_32_BIT) {
    return frames;
  }
  const float target = target_gain_.load(std::memory_order_relaxed);
  const float current = current_gain_.load(std::memory_order_relaxed);
  if (target == 1.0f && current == 1.0f) return frames;
  const int channels = input_config_.channels;
  if (target != current && frames > 0) {
    const float step = (target - current) / static_cast<float>(frames);
    if (step != 0.0f && !std::isnan(step)) {
      float gain = current;
      ApplyByType(type, buffer, frames, channels, [&gain, step](int) {
        const float now = gain;
        gain += step;
        return now;
      });
      current_gain_.store(target, std::memory_order_relaxed);
      return frames;
    }
  }
  ApplyConstantByType(type, buffer, static_cast<size_t>(frames) * channels, current);
  return frames;
}

bool GainPcmProcessor::SetVolume(const std::vector<float>& volumes) {
  if (volumes.empty()) {
    LOG(ERROR) << __func__ << ": gains list is empty";
    return false;
  }
  if (volumes.size() > 1) {
    LOG(WARNING) << __func__ << ": size = " << volumes.size() << ", only use the first gain";
  }
  const float target = std::clamp(volumes[0], 0.0f, 1.0f);
  target_gain_.store(target);
  LOG(INFO) << __func__ << ": target gain: " << target << ", current gain: " << current_gain_.load();
  return true;
}

std::vector<float> GainPcmProcessor::GetVolume() { return {target_gain_.load()}; }

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
