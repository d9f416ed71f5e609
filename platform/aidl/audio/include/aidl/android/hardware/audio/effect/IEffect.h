#pragma once

#include <aidl/android/hardware/audio/effect/Descriptor.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::audio::effect {

// One effect instance made by the effect factory. Only the descriptor
// query is modelled.
class IEffect : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.effect.IEffect";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IEffect() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IEffect> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IEffect>(binder);
  }

  virtual ::ndk::ScopedAStatus getDescriptor(Descriptor* _aidl_return) = 0;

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
