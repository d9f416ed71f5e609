/*
 * Declares the binder interface that switches A2DP offload on and off and passes it new vendor
 * parameters, with results returned through pointers and success reported by the status.
 */
#pragma once

#include <aidl/android/hardware/audio/core/VendorParameter.h>
#include <aidl/audio_internal/to_string.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// A2DP offload control of the module.
class IBluetoothA2dp : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.audio.core.IBluetoothA2dp";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  // Overrides the virtual destructor of the base, so releasing the object through a base pointer
  // still destroys the implementation.
  ~IBluetoothA2dp() override = default;

  // The interface behind a binder; null when it serves another interface.
  static std::shared_ptr<IBluetoothA2dp> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothA2dp>(binder);
  }

  virtual ::ndk::ScopedAStatus isEnabled(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus setEnabled(bool in_enabled) = 0;
  // Lets a caller find out whether reconfigureOffload is usable before it builds a parameter list
  // for it.
  virtual ::ndk::ScopedAStatus supportsOffloadReconfiguration(bool* _aidl_return) = 0;
  virtual ::ndk::ScopedAStatus reconfigureOffload(const std::vector<::aidl::android::hardware::audio::core::VendorParameter>& in_parameters) = 0;

  // Has a body so that services answer with the constants of the header they were built with. An
  // implementation overrides only the pure calls above and gets this one and the hash for free.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::audio::core
