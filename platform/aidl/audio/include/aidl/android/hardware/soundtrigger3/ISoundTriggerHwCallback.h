/*
 * Declares the events that flow back from the sound-trigger module to the client that loaded a
 * model. Phrase models and plain models report through separate methods because their event types
 * differ. Every event carries the model number, which lets one callback object serve several
 * models.
 */
#pragma once

#include <aidl/android/media/soundtrigger/PhraseRecognitionEvent.h>
#include <aidl/android/media/soundtrigger/RecognitionEvent.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::soundtrigger3 {

// The framework's callback of one loaded model.
class ISoundTriggerHwCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.soundtrigger3.ISoundTriggerHwCallback";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ISoundTriggerHwCallback() override = default;
  static std::shared_ptr<ISoundTriggerHwCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISoundTriggerHwCallback>(binder);
  }
  // Carries no event data: the number alone tells the client which model is gone, so that it can
  // drop its state for it.
  virtual ::ndk::ScopedAStatus modelUnloaded(int32_t in_model) = 0;
  // The event is passed by reference, so a receiver that handles it later must copy it first.
  virtual ::ndk::ScopedAStatus phraseRecognitionCallback(
      int32_t in_model, const ::aidl::android::media::soundtrigger::PhraseRecognitionEvent& in_event) = 0;
  virtual ::ndk::ScopedAStatus recognitionCallback(
      int32_t in_model, const ::aidl::android::media::soundtrigger::RecognitionEvent& in_event) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::soundtrigger3
