/*
 * Declares the binder interface through which a client loads sound models and runs recognition on
 * them. Loading takes a callback and yields an integer handle, and the later calls name the model
 * by that handle until it is unloaded. Results come back through the last pointer argument, while
 * the returned status tells whether the call succeeded, so check the status before using a result.
 */
#pragma once

#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwCallback.h>
#include <aidl/android/hardware/soundtrigger3/ISoundTriggerHwGlobalCallback.h>
#include <aidl/android/media/soundtrigger/ModelParameter.h>
#include <aidl/android/media/soundtrigger/ModelParameterRange.h>
#include <aidl/android/media/soundtrigger/PhraseSoundModel.h>
#include <aidl/android/media/soundtrigger/Properties.h>
#include <aidl/android/media/soundtrigger/RecognitionConfig.h>
#include <aidl/android/media/soundtrigger/SoundModel.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace aidl::android::hardware::soundtrigger3 {

// The sound-trigger HAL: hotword models and their recognition.
class ISoundTriggerHw : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.soundtrigger3.ISoundTriggerHw";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ISoundTriggerHw() override = default;
  // Turns a raw binder into this interface by way of the NDK helper.
  static std::shared_ptr<ISoundTriggerHw> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISoundTriggerHw>(binder);
  }
  virtual ::ndk::ScopedAStatus getProperties(
      ::aidl::android::media::soundtrigger::Properties* _aidl_return) = 0;
  // Takes one callback for the module as a whole, apart from the callbacks given with each model.
  virtual ::ndk::ScopedAStatus registerGlobalCallback(
      const std::shared_ptr<ISoundTriggerHwGlobalCallback>& in_callback) = 0;
  // The callback arrives as a reference to a shared_ptr, so an implementation that reports events
  // later must keep its own copy to hold the object alive.
  virtual ::ndk::ScopedAStatus loadSoundModel(
      const ::aidl::android::media::soundtrigger::SoundModel& in_soundModel,
      const std::shared_ptr<ISoundTriggerHwCallback>& in_callback, int32_t* _aidl_return) = 0;
  // Works like loadSoundModel but for a model with phrases, whose detections have their own method
  // in the callback interface.
  virtual ::ndk::ScopedAStatus loadPhraseSoundModel(
      const ::aidl::android::media::soundtrigger::PhraseSoundModel& in_soundModel,
      const std::shared_ptr<ISoundTriggerHwCallback>& in_callback, int32_t* _aidl_return) = 0;
  // Ends the use of the handle; a client should stop passing it to the other methods afterwards.
  virtual ::ndk::ScopedAStatus unloadSoundModel(int32_t in_modelHandle) = 0;
  virtual ::ndk::ScopedAStatus startRecognition(
      int32_t in_modelHandle, int32_t in_deviceHandle, int32_t in_ioHandle,
      const ::aidl::android::media::soundtrigger::RecognitionConfig& in_config) = 0;
  virtual ::ndk::ScopedAStatus stopRecognition(int32_t in_modelHandle) = 0;
  virtual ::ndk::ScopedAStatus forceRecognitionEvent(int32_t in_modelHandle) = 0;
  // The result is an optional range, so a successful call can still answer that there is none.
  // Look here before relying on getParameter or setParameter.
  virtual ::ndk::ScopedAStatus queryParameter(
      int32_t in_modelHandle, ::aidl::android::media::soundtrigger::ModelParameter in_modelParam,
      std::optional<::aidl::android::media::soundtrigger::ModelParameterRange>* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus getParameter(
      int32_t in_modelHandle, ::aidl::android::media::soundtrigger::ModelParameter in_modelParam,
      int32_t* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setParameter(
      int32_t in_modelHandle, ::aidl::android::media::soundtrigger::ModelParameter in_modelParam,
      int32_t in_value) = 0;
  // Answered from the constant above without any work by the implementation.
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
