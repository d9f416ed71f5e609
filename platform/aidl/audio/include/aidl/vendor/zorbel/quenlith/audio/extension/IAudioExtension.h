#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// The maker's audio extension: telephony, voice clarity and tuning hooks.
class IAudioExtension : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.IAudioExtension";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IAudioExtension() override = default;
  static std::shared_ptr<IAudioExtension> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IAudioExtension>(binder);
  }
  virtual ::ndk::ScopedAStatus getPvxEnabled(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPvxEnabled(bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus getPvxVoipCoex(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setPvxVoipCoex(bool in_enabled) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
