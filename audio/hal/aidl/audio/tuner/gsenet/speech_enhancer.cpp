// Wraps one lazily created instance of the enhancer library behind a handle that stays null until
// creation succeeds. CreateSpeechEnhancer has to come before Process, while SetMode may come
// before or after it because it only publishes a value. Process compares that value with the one
// last given to the instance and passes on a change.
#define LOG_TAG "AHal::SpeechEnhancer"

#include "audio/hal/aidl/audio/tuner/gsenet/speech_enhancer.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

SpeechEnhancer::~SpeechEnhancer() {
  void* handle = handle_.exchange(nullptr);
  if (handle != nullptr) functions_.close(handle);
}

bool SpeechEnhancer::CreateSpeechEnhancer(const AlsaPcmDeviceConfig& device_config) {
  if (handle_.load() != nullptr) return true;
  // Widened to 64 bits before multiplying by 1000; 960 frames at 48000 Hz give 20 ms. A zero rate
  // gives 0 instead of a division by zero.
  const int frame_ms = device_config.rate == 0
                           ? 0
                           : static_cast<int>(static_cast<int64_t>(device_config.period_size) *
                                              1000 / device_config.rate);
  LOG(INFO) << __func__ << ": create speech enhancer with " << device_config.rate << " Hz, "
            << frame_ms << " ms";
  // Recorded as applied because create receives it, so the first Process makes no extra mode call
  // unless the mode has changed since.
  applied_mode_ = mode_.load();
  void* handle = functions_.create(device_config.rate, frame_ms, 1, applied_mode_);
  device_config_ = device_config;
  // A null result is stored too, so the next call tries again.
  handle_.store(handle);
  return handle != nullptr;
}

int SpeechEnhancer::Process(int16_t* input, int16_t* output, size_t frames) {
  void* handle = handle_.load();
  if (handle == nullptr) {
    LOG(WARNING) << __func__ << ": should set up before processing";
    return static_cast<int>(frames);
  }
  const SpeechEnhancerMode mode = mode_.load();
  if (mode != applied_mode_) {
    functions_.set_mode(handle, mode);
    applied_mode_ = mode;
  }
  const int samples = static_cast<int>(device_config_.channels * frames);
  if (functions_.enhance(handle, input, samples, output, static_cast<int>(frames)) != 0) {
    LOG(WARNING) << __func__ << ": processing failed";
  }
  return static_cast<int>(frames);
}

void SpeechEnhancer::SetMode(SpeechEnhancerMode mode) {
  mode_.store(mode);
  void* handle = handle_.load();
  if (handle == nullptr) {
    LOG(DEBUG) << __func__ << ": save mode " << mode << " to apply after creation.";
  } else {
    LOG(DEBUG) << __func__ << ": set mode " << mode << " to enhancer_wrapper " << handle;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
