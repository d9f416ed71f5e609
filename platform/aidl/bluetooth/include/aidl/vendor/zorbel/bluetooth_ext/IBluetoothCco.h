/*
 * Declares the vendor interface for optimising the connection interval of a link, with its action
 * enum and server base. A client registers a callback, asks for an address to be added or removed,
 * and hears the outcome through IBluetoothCcoCallback::onCcoStatus.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothCcoCallback.h>

namespace aidl::vendor::zorbel::bluetooth_ext {

enum class ConnIntervalAction : int8_t {
  ADD = 0,
  REMOVE = 1,
};

inline std::string toString(ConnIntervalAction action) {
  switch (action) {
    case ConnIntervalAction::ADD:
      return "ADD";
    case ConnIntervalAction::REMOVE:
      return "REMOVE";
  }
  // std::to_string promotes the int8_t to int, so an unlisted value 2 prints as "2" and not as a
  // control character.
  return std::to_string(static_cast<int8_t>(action));
}

// Connection and sniff interval optimisation of one link (package vendor.zorbel.bluetooth_ext).
class IBluetoothCco : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothCco";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  static std::shared_ptr<IBluetoothCco> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothCco>(binder);
  }

  virtual ::ndk::ScopedAStatus registerCcoCallback(
      const std::shared_ptr<IBluetoothCcoCallback>& in_callback) = 0;
  // Takes the callback itself, so a client must keep the object it registered in order to name it
  // here.
  virtual ::ndk::ScopedAStatus unregisterCcoCallback(
      const std::shared_ptr<IBluetoothCcoCallback>& in_callback) = 0;
  // One method serves both directions: ADD and REMOVE select the operation for the given address
  // and address type.
  virtual ::ndk::ScopedAStatus enableConnIntervalOptimization(
      const std::array<uint8_t, 6>& in_address, int8_t in_address_type,
      ConnIntervalAction in_action) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

class BnBluetoothCco : public ::ndk::BnCInterface<IBluetoothCco> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
