/*
 * Declares the one event that concerns the sound-trigger module and not a particular model. A
 * client registers its object through registerGlobalCallback.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::soundtrigger3 {

// The framework's callback for the whole HAL: resources became available.
class ISoundTriggerHwGlobalCallback : public ::ndk::ICInterface {
 public:
  // Identifies the interface by its full name, without the aidl prefix of the C++ namespace.
  static inline const char* descriptor =
      "android.hardware.soundtrigger3.ISoundTriggerHwGlobalCallback";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~ISoundTriggerHwGlobalCallback() override = default;
  static std::shared_ptr<ISoundTriggerHwGlobalCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<ISoundTriggerHwGlobalCallback>(binder);
  }
  // Has no arguments, so the receiver learns neither which resource was freed nor for which model;
  // it has to decide itself what to try again.
  virtual ::ndk::ScopedAStatus onResourcesAvailable() = 0;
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
