#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::soundtrigger3 {

// The sound-trigger HAL: hotword models and their recognition.
class ISoundTriggerHw : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.soundtrigger3.ISoundTriggerHw";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ISoundTriggerHw() override = default;
  static std::shared_ptr<ISoundTriggerHw> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISoundTriggerHw>(binder);
  }
  virtual ::ndk::ScopedAStatus unloadSoundModel(int32_t in_modelHandle) = 0;
  virtual ::ndk::ScopedAStatus stopRecognition(int32_t in_modelHandle) = 0;
  virtual ::ndk::ScopedAStatus forceRecognitionEvent(int32_t in_modelHandle) = 0;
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
