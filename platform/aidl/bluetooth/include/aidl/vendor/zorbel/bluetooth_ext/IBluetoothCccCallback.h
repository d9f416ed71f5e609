/*
 * Declares the client side of IBluetoothCcc: the service calls back with the result of a
 * registration and then with the link events that were asked for.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <aidl/vendor/zorbel/bluetooth_ext/CccTypes.h>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BluetoothCccCallback (package vendor.zorbel.bluetooth_ext).
class IBluetoothCccCallback : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothCccCallback";

  static std::shared_ptr<IBluetoothCccCallback> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothCccCallback>(binder);
  }

  // The timestamp pairs a system time with a Bluetooth time, which lets the receiver relate the
  // two clocks. The counter is an int8_t and cannot exceed 127, so it should not be treated as an
  // unbounded count.
  virtual ::ndk::ScopedAStatus onEventGenerated(const Timestamp& in_timestamp,
                                                const std::array<uint8_t, 6>& in_address,
                                                Direction in_direction, LmpEventId in_lmp_event_id,
                                                int8_t in_event_counter) = 0;
  virtual ::ndk::ScopedAStatus onRegistered(bool in_status) = 0;
};

class BnBluetoothCccCallback : public ::ndk::BnCInterface<IBluetoothCccCallback> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
