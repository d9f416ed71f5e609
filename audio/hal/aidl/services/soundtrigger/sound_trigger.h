#pragma once

#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHw.h>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal.h"

namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger {

// The sound-trigger HAL front end served as "default", over the back end
// (not owned). Model loading and recognition come with the sound-trigger
// subsystem; until then every operation answers EX_UNSUPPORTED_OPERATION.
class SoundTrigger : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHw {
 public:
  SoundTrigger(hal::soundtrigger::SoundTriggerHal* hal, bool skip_dsp)
      : hal_(hal), skip_dsp_(skip_dsp) {}

  bool skip_dsp() const { return skip_dsp_; }
  hal::soundtrigger::SoundTriggerHal* hal() const { return hal_; }

  ::ndk::ScopedAStatus unloadSoundModel(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus stopRecognition(int32_t) override { return Unsupported(); }
  ::ndk::ScopedAStatus forceRecognitionEvent(int32_t) override { return Unsupported(); }

 private:
  static ::ndk::ScopedAStatus Unsupported() {
    return ::ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }

  hal::soundtrigger::SoundTriggerHal* const hal_;
  const bool skip_dsp_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger
