/*
 * Declares the binder interface of the provider factory: its identity strings, the conversion from
 * a raw binder, and default answers to the version and hash queries.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::android::hardware::bluetooth::audio {

// Hands out the Bluetooth audio providers of each session type.
class IBluetoothAudioProviderFactory : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.bluetooth.audio.IBluetoothAudioProviderFactory";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";
  ~IBluetoothAudioProviderFactory() override = default;
  // Hands the binder to the NDK helper with this interface as the target type; the result is
  // shared ownership of the interface object.
  static std::shared_ptr<IBluetoothAudioProviderFactory> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothAudioProviderFactory>(binder);
  }

  // Has a body, so a server need not override it. The pointer must be valid, as it is written
  // unchecked.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::bluetooth::audio
