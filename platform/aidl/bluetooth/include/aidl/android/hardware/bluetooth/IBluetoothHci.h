/*
 * Declares the outgoing half of the HCI transport as an abstract binder interface. A caller
 * obtains it with fromBinder and hands its callback object to initialize; the result of bring-up
 * then arrives through that callback's initializationComplete. Commands and ACL, SCO and ISO data
 * leave through separate methods, while packets from the controller come back on the callback.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/IBluetoothHciCallbacks.h>
#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth {

// The Bluetooth HCI HAL as the stack sees it. Packets are passed without
// their H4 indicator byte; the method says which kind they are.
class IBluetoothHci : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.hardware.bluetooth.IBluetoothHci";
  static inline const int32_t version = 1;
  static inline const std::string hash = "zorbel-host-1";

  ~IBluetoothHci() override = default;

  static std::shared_ptr<IBluetoothHci> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothHci>(binder);
  }

  virtual ::ndk::ScopedAStatus close() = 0;
  virtual ::ndk::ScopedAStatus initialize(
      const std::shared_ptr<IBluetoothHciCallbacks>& in_callback) = 0;
  // The packet arrives by const reference, so an implementation that queues it for later sending
  // must take its own copy.
  virtual ::ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& in_data) = 0;
  virtual ::ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& in_command) = 0;
  virtual ::ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& in_data) = 0;
  virtual ::ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& in_data) = 0;

  // Not pure, so an implementation inherits this answer. The pointer is written without a check
  // and must not be null.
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
