#pragma once

#include <memory>

#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

// The sound-trigger back end. Hotword models, the DSP adapter and the
// capture driver come with the sound-trigger subsystem; until then it has no
// DSP to bring up and Initialize() answers false.
class SoundTriggerHal : public utils::SoundCardStateListener,
                        public utils::adaptedinfo::BatteryInfoListener {
 public:
  ~SoundTriggerHal() override = default;
  virtual bool Initialize() { return false; }
  void OnSoundCardStateChanged(bool) override {}
};

class SoundTriggerHalBuilder {
 public:
  static std::unique_ptr<SoundTriggerHal> BuildSoundTriggerHal() {
    return std::make_unique<SoundTriggerHal>();
  }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
