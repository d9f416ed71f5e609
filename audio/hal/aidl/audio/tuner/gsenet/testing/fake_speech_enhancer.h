#pragma once

// What the fake speech-enhancer library saw; read by tests through
// "fake_speech_enhancer_stats" (dlsym on the same library path).
extern "C" {

struct FakeSpeechEnhancerStats {
  int creates;
  int create_rate;
  int create_frame_ms;
  int create_constant;
  int create_mode;
  int set_mode_calls;
  int last_set_mode;
  int enhance_calls;
  int last_input_samples;
  int closes;
  int open_instances;
};

// Copies the counters.
typedef void (*FakeSpeechEnhancerStatsFunction)(FakeSpeechEnhancerStats* stats);
// Later creates fail (return null) while `fail` is non-zero.
typedef void (*FakeSpeechEnhancerFailCreateFunction)(int fail);

}  // extern "C"
