// Applies a software volume to PCM in place, gliding to a new gain across one buffer to avoid a
// step in level. SetVolume stores the target; Process ramps from the current gain to it, then
// records it as current. The two atomics are the link between the setter and the processing path.
#define LOG_TAG "AHal::GainPcmProcessor"

#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"

#include <android-base/logging.h>

#include <algorithm>
#include <cmath>

#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using pcm_kernels::ActiveKernels;

void ApplyConstant(PcmType type, void* buffer, size_t samples, float gain) {
  const pcm_kernels::Kernels& k = ActiveKernels();
  switch (type) {
    case PcmType::INT_16_BIT:
      k.gain_i16(static_cast<int16_t*>(buffer), samples, gain);
      break;
    case PcmType::INT_32_BIT:
      k.gain_i32(static_cast<int32_t*>(buffer), samples, gain);
      break;
    case PcmType::FLOAT_32_BIT:
      k.gain_f32(static_cast<float*>(buffer), samples, gain);
      break;
    default:
      break;
  }
}

// The step is a gain change per frame, so frames and channels are passed separately, unlike the
// flat sample count of ApplyConstant.
void ApplyRamp(PcmType type, void* buffer, int frames, int channels, float gain, float step) {
  const pcm_kernels::Kernels& k = ActiveKernels();
  switch (type) {
    case PcmType::INT_16_BIT:
      k.ramp_i16(static_cast<int16_t*>(buffer), frames, channels, gain, step);
      break;
    case PcmType::INT_32_BIT:
      k.ramp_i32(static_cast<int32_t*>(buffer), frames, channels, gain, step);
      break;
    case PcmType::FLOAT_32_BIT:
      k.ramp_f32(static_cast<float*>(buffer), frames, channels, gain, step);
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
  // Returning before the gains are read leaves the current gain as it was, so no ramp is recorded
  // that was never applied.
  if (type != PcmType::INT_16_BIT && type != PcmType::INT_32_BIT &&
      type != PcmType::FLOAT_32_BIT) {
    return frames;
  }
  const float target = target_gain_.load(std::memory_order_relaxed);
  const float current = current_gain_.load(std::memory_order_relaxed);
  // Both must be 1: with a target of 1 and a current gain of 0.5 the ramp up is still due.
  if (target == 1.0f && current == 1.0f) return frames;
  const int channels = input_config_.channels;
  // An empty buffer skips the division and leaves the ramp pending for a later call.
  if (target != current && frames > 0) {
    // Going from 0 to 1 over 480 frames gives a step of about 0.00208.
    const float step = (target - current) / static_cast<float>(frames);
    // A step that underflows to zero or is NaN cannot ramp, so the buffer gets the current gain
    // instead.
    if (step != 0.0f && !std::isnan(step)) {
      ApplyRamp(type, buffer, frames, channels, current, step);
      // Storing the target itself, not a sum of steps, lets the next call compare equal and take
      // the constant path.
      current_gain_.store(target, std::memory_order_relaxed);
      return frames;
    }
  }
  ApplyConstant(type, buffer, static_cast<size_t>(frames) * channels, current);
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

// Returns the clamped target, not the gain reached so far: after setting 1.5 it reads 1.0 even
// before a buffer is processed.
std::vector<float> GainPcmProcessor::GetVolume() { return {target_gain_.load()}; }

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
