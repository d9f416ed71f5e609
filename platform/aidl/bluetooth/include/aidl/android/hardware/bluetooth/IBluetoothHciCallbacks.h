/*
 * Declares the incoming half of the HCI transport, which the HAL calls and the stack implements.
 * The object is handed over in IBluetoothHci::initialize, gets the outcome through
 * initializationComplete, and then receives events and ACL, SCO and ISO data through separate
 * methods, since the packet bytes themselves do not tell their kind.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/Status.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth {

// The Bluetooth stack's side of the HCI HAL: the result of initialize and
// every packet from the controller (without its H4 indicator byte).
class IBluetoothHciCallbacks : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.bluetooth.IBluetoothHciCallbacks";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IBluetoothHciCallbacks() override = default;

  static std::shared_ptr<IBluetoothHciCallbacks> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothHciCallbacks>(binder);
  }

  // The bytes are lent by const reference; a receiver that hands them to another thread must copy
  // them first.
  virtual ::ndk::ScopedAStatus aclDataReceived(const std::vector<uint8_t>& in_data) = 0;
  virtual ::ndk::ScopedAStatus hciEventReceived(const std::vector<uint8_t>& in_event) = 0;
  // Carries the outcome as a Status value, separate from the binder status that this call returns
  // to the HAL.
  virtual ::ndk::ScopedAStatus initializationComplete(Status in_status) = 0;
  virtual ::ndk::ScopedAStatus isoDataReceived(const std::vector<uint8_t>& in_data) = 0;
  virtual ::ndk::ScopedAStatus scoDataReceived(const std::vector<uint8_t>& in_data) = 0;

  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* _aidl_return) {
    *_aidl_return = version;
    return ::ndk::ScopedAStatus::ok();
  }
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* _aidl_return) {
    *_aidl_return = hash;
    return ::ndk::ScopedAStatus::ok();
  }
};

}  // namespace aidl::android::hardware::bluetooth
