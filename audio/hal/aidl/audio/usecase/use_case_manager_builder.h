#pragma once

#include "audio/hal/aidl/audio/usecase/use_case_manager.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Builds the fixed use-case table: outputs with ids from 1, inputs from
// 1001, the two internal voice-call ports from 2001, and the voice-call
// static port configurations. Every table row takes its id whether or not
// its option adds it, so ids never move. Runs once on the start-up thread.
class UseCaseManagerBuilderFixed {
 public:
  struct Options {
    bool spatializer_offload = false;
    bool ultrasound_playback = false;
    bool ultrasound_capture = false;
    bool opus_offload = true;
    bool vorbis_offload = false;
    bool speech_enhancement_microphones = false;
    bool speech_enhanced_voip = false;
  };

  UseCaseManagerBuilderFixed() : UseCaseManagerBuilderFixed(Options{}) {}
  explicit UseCaseManagerBuilderFixed(Options options) : options_(options) {}
  virtual ~UseCaseManagerBuilderFixed() = default;

  virtual UseCaseManager BuildUseCaseManager();

 private:
  void BuildOutputUseCases(UseCaseManager& manager);
  void BuildInputUseCases(UseCaseManager& manager);
  void BuildVoiceCallPorts(UseCaseManager& manager);
  void BuildStaticPortConfigs(UseCaseManager& manager);

  const Options options_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
