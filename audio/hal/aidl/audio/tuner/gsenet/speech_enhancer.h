#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/hal/aidl/audio/stream/alsa_pcm_device_config.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {

// Processing mode of the speech-enhancer library; 0 chooses none. The
// values used here are 17, 65 and 81; their meaning is the library's.
using SpeechEnhancerMode = int32_t;

// The C interface of "libspeechenhancer.so".
struct SpeechEnhancerFunctions {
  using Create = void* (*)(int rate, int frame_ms, int constant, int mode);
  using Enhance = int (*)(void* handle, const int16_t* input, int input_samples, int16_t* output,
                          int frames);
  using SetProcessingMode = void (*)(void* handle, int mode);
  using Close = void (*)(void* handle);

  Create create = nullptr;
  Enhance enhance = nullptr;
  SetProcessingMode set_mode = nullptr;
  Close close = nullptr;
};

// One instance of the speech-enhancer library, created lazily on the first
// burst. Create, Process and the destructor run on the capture thread (the
// owning driver's lock held); SetMode comes from the routing thread. The
// mode is handed over atomically: SetMode only publishes it, and the
// capture thread passes it to create or, once the instance exists, to
// set_processing_mode before the next enhance call. So a mode change is
// never lost to a concurrent creation and never enters the library while a
// burst is being enhanced.
class SpeechEnhancer {
 public:
  explicit SpeechEnhancer(const SpeechEnhancerFunctions& functions) : functions_(functions) {}
  ~SpeechEnhancer();
  SpeechEnhancer(const SpeechEnhancer&) = delete;
  SpeechEnhancer& operator=(const SpeechEnhancer&) = delete;

  // True at once when the instance exists; otherwise creates it with the
  // configuration's rate, its period in ms and the mode chosen so far.
  bool CreateSpeechEnhancer(const AlsaPcmDeviceConfig& device_config);
  // Enhances `frames` frames of the saved channel count into one output
  // channel; answers `frames` (a failure is logged).
  int Process(int16_t* input, int16_t* output, size_t frames);
  void SetMode(SpeechEnhancerMode mode);

  SpeechEnhancerMode mode() const { return mode_.load(); }

 private:
  const SpeechEnhancerFunctions functions_;
  std::atomic<void*> handle_{nullptr};
  AlsaPcmDeviceConfig device_config_ = {};
  std::atomic<SpeechEnhancerMode> mode_{0};
  // What the instance was last given; capture thread only.
  SpeechEnhancerMode applied_mode_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
