/*
 * Declares a one-method vendor interface that lets a client submit a Bluetooth command as an
 * opcode and its parameters.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BluetoothExt (package vendor.zorbel.bluetooth_ext).
class IBluetoothExt : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothExt";

  static std::shared_ptr<IBluetoothExt> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothExt>(binder);
  }

  // The opcode travels apart from the parameters, so in_params should not repeat it. There are two
  // results: the returned status covers the call, and the bool behind the pointer is the method's
  // own answer.
  virtual ::ndk::ScopedAStatus setBluetoothCmdPacket(char16_t in_opcode,
                                                     const std::vector<uint8_t>& in_params,
                                                     bool* _aidl_return) = 0;
};

class BnBluetoothExt : public ::ndk::BnCInterface<IBluetoothExt> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
