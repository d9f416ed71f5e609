// A tiny speech-enhancer library with the C interface the service loads. Its
// "enhancement": the output sample of a frame is the mean of the frame's
// first three input samples plus the current processing mode, so a test can
// see both the data path and the mode in use.
#include "audio/hal/aidl/audio/tuner/gsenet/testing/fake_speech_enhancer.h"

#include <cstdint>
#include <mutex>

namespace {

struct Instance {
  int mode;
  int channels_hint;
};

std::mutex g_mutex;
FakeSpeechEnhancerStats g_stats = {};
int g_fail_create = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void fake_speech_enhancer_stats(
    FakeSpeechEnhancerStats* stats) {
  std::lock_guard lock(g_mutex);
  *stats = g_stats;
}

__attribute__((visibility("default"))) void fake_speech_enhancer_fail_create(int fail) {
  std::lock_guard lock(g_mutex);
  g_fail_create = fail;
}

__attribute__((visibility("default"))) void* speech_enhancer_create(int rate, int frame_ms,
                                                                    int constant, int mode) {
  std::lock_guard lock(g_mutex);
  ++g_stats.creates;
  g_stats.create_rate = rate;
  g_stats.create_frame_ms = frame_ms;
  g_stats.create_constant = constant;
  g_stats.create_mode = mode;
  if (g_fail_create != 0) return nullptr;
  ++g_stats.open_instances;
  return new Instance{mode, 0};
}

#ifndef FAKE_SPEECH_ENHANCER_WITHOUT_ENHANCE
__attribute__((visibility("default"))) int speech_enhancer_enhance(void* handle,
                                                                   const int16_t* input,
                                                                   int input_samples,
                                                                   int16_t* output, int frames) {
  auto* instance = static_cast<Instance*>(handle);
  {
    std::lock_guard lock(g_mutex);
    ++g_stats.enhance_calls;
    g_stats.last_input_samples = input_samples;
  }
  if (frames <= 0) return 0;
  const int channels = input_samples / frames;
  for (int f = 0; f < frames; ++f) {
    const int16_t* frame = input + f * channels;
    const int sum = frame[0] + (channels > 1 ? frame[1] : 0) + (channels > 2 ? frame[2] : 0);
    output[f] = static_cast<int16_t>(sum / 3 + instance->mode);
  }
  return 0;
}
#endif

__attribute__((visibility("default"))) void speech_enhancer_set_processing_mode(void* handle,
                                                                                int mode) {
  static_cast<Instance*>(handle)->mode = mode;
  std::lock_guard lock(g_mutex);
  ++g_stats.set_mode_calls;
  g_stats.last_set_mode = mode;
}

__attribute__((visibility("default"))) void speech_enhancer_close(void* handle) {
  delete static_cast<Instance*>(handle);
  std::lock_guard lock(g_mutex);
  ++g_stats.closes;
  --g_stats.open_instances;
}

}  // extern "C"
