#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::audio::effect {

class IEffect;

// Creates and destroys the effects the HAL offers.
class IFactory : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.effect.IFactory";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IFactory() override = default;
  static std::shared_ptr<IFactory> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IFactory>(binder);
  }
  virtual ::ndk::ScopedAStatus destroyEffect(const std::shared_ptr<IEffect>& in_handle) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::effect
