/*
 * Declares a small vendor interface that switches EWP on with a value and off without one, and
 * that reports its own version and hash so a client can check what it is talking to.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BluetoothEwp (package vendor.zorbel.bluetooth_ext).
class IBluetoothEwp : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothEwp";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  static std::shared_ptr<IBluetoothEwp> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothEwp>(binder);
  }

  // char16_t is an unsigned 16-bit type, so the value ranges from 0 to 65535 and a negative number
  // would wrap.
  virtual ::ndk::ScopedAStatus enableEwp(char16_t in_value) = 0;
  virtual ::ndk::ScopedAStatus disableEwp() = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

class BnBluetoothEwp : public ::ndk::BnCInterface<IBluetoothEwp> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
