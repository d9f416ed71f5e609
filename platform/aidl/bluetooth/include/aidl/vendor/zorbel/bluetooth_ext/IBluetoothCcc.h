/*
 * Declares the vendor interface through which a client subscribes to link-layer events of a device
 * and has them delivered to an IBluetoothCccCallback. Registration names a callback, a device
 * address and the wanted event ids; unregistering names the device again. The presence and
 * confidence report methods have default bodies, so a service can leave them out and still be
 * instantiated.
 */
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothCccCallback.h>

namespace aidl::vendor::zorbel::bluetooth_ext {

// The vendor extension interface BluetoothCcc (package vendor.zorbel.bluetooth_ext).
class IBluetoothCcc : public ::ndk::ICInterface {
 public:
  static inline const char* descriptor = "vendor.zorbel.bluetooth_ext.IBluetoothCcc";

  static std::shared_ptr<IBluetoothCcc> fromBinder(const ::ndk::SpAIBinder& binder) {
    return ::ndk::interfaceFromBinder<IBluetoothCcc>(binder);
  }

  // Has no address type parameter; a client that must tell a public address from a random one with
  // the same six bytes uses the WithType form.
  virtual ::ndk::ScopedAStatus registerForLmpEvents(
      const std::shared_ptr<IBluetoothCccCallback>& in_callback,
      const std::array<uint8_t, 6>& in_address, const std::vector<LmpEventId>& in_lmp_event_ids) = 0;
  virtual ::ndk::ScopedAStatus registerForLmpEventsWithType(
      const std::shared_ptr<IBluetoothCccCallback>& in_callback,
      const std::array<uint8_t, 6>& in_address, int8_t in_address_type,
      const std::vector<LmpEventId>& in_lmp_event_ids) = 0;
  // No callback is passed, so the address is all an implementation has to find the registration
  // by.
  virtual ::ndk::ScopedAStatus unregisterLmpEvents(const std::array<uint8_t, 6>& in_address) = 0;
  virtual ::ndk::ScopedAStatus unregisterLmpEventsWithType(const std::array<uint8_t, 6>& in_address,
                                                           int8_t in_address_type) = 0;
  // Presence and confidence reports; a service that does not serve them
  // answers as for an unknown transaction.
  virtual ::ndk::ScopedAStatus startPresenceReport(
      const std::shared_ptr<IBluetoothCccCallback>& /*in_callback*/,
      const std::array<uint8_t, 6>& /*in_address*/, int8_t /*in_address_type*/,
      int8_t /*in_report_type*/, bool /*in_enable*/) {
    // Tells the caller that the method is not served, just as a binder does for a transaction code
    // it does not know, so clients can treat both cases alike.
    return ::ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }
  virtual ::ndk::ScopedAStatus stopPresenceReport(const std::array<uint8_t, 6>& /*in_address*/,
                                                  int8_t /*in_address_type*/) {
    return ::ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }
  virtual ::ndk::ScopedAStatus startConfidenceReport(
      const std::shared_ptr<IBluetoothCccCallback>& /*in_callback*/,
      int32_t /*in_connection_handle*/, const ConfidenceReportConfig& /*in_config*/) {
    return ::ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }
  // Confidence reports are named by connection handle, whereas presence reports are named by
  // address and address type.
  virtual ::ndk::ScopedAStatus stopConfidenceReport(int32_t /*in_connection_handle*/) {
    return ::ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION);
  }
};

// A concrete service must override the four register and unregister methods; the report methods
// are optional.
class BnBluetoothCcc : public ::ndk::BnCInterface<IBluetoothCcc> {};

}  // namespace aidl::vendor::zorbel::bluetooth_ext
