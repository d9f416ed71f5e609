/*
 * Declares the callback that a client gives to IBluetoothCco, with the server base it derives
 * from.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <memory>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The client of BluetoothCco: hears whether an optimisation took effect.
class IBluetoothCcoCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothCcoCallback";

  static std::shared_ptr<IBluetoothCcoCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothCcoCallback>(binder);
  }

  // Carries a bare flag and no address, so a client working with several links must itself
  // remember which request it is waiting on.
  virtual ::ndk::ScopedAStatus onCcoStatus(bool in_status) = 0;
};

class BnBluetoothCcoCallback : public ::ndk::BnCInterface<IBluetoothCcoCallback> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
