/*
 * Declares the binder objects that serve four vendor interfaces, and the two helper classes behind
 * a CCC registration. The command, SAR and channel classes each own their handler, while
 * BluetoothCcc holds no state and passes registrations to a shared one. Each registration is a
 * BluetoothCccHandlerCallbackImpl that contains a BluetoothCccDeathRecipient for the same client,
 * so destroying the registration also ends the death watch.
 */
#pragma once

#include <aidl/vendor/zorbel/bluetooth_ext/IBTChannelAvoidance.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothCcc.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothExt.h>
#include <aidl/vendor/zorbel/bluetooth_ext/IBluetoothSar.h>

#include <atomic>
#include <memory>
#include <vector>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"
#include "bluetooth_hal/extensions/channel_avoidance/bluetooth_channel_avoidance_handler.h"
#include "bluetooth_hal/extensions/ext/bluetooth_ext_handler.h"
#include "bluetooth_hal/extensions/sar/bluetooth_sar_handler.h"

// The binder front ends of the vendor extension interfaces. Each forwards
// every call, on the binder thread, to its extension handler and turns a
// refusal into the interface's error status.
namespace bluetooth_hal::extensions {

namespace ext {
// The handler fills the bool result of setBluetoothCmdPacket; the returned status separately tells
// whether the handler accepted the call.
class BluetoothExt : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothExt {
 public:
  BluetoothExt();
  ::ndk::ScopedAStatus setBluetoothCmdPacket(char16_t opcode, const std::vector<uint8_t>& params,
                                             bool* result) override;

 private:
  std::unique_ptr<BluetoothExtHandler> handler_;
};
}  // namespace ext

namespace sar {
// Caps pass through this class unchanged and are scaled further down: 40, 60 and 80 given to
// setBluetoothTechBasedTxPowerCap reach the controller as 10, 15 and 20.
class BluetoothSar : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothSar {
 public:
  BluetoothSar();
  ::ndk::ScopedAStatus setBluetoothTxPowerCap(int8_t cap) override;
  ::ndk::ScopedAStatus setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) override;
  ::ndk::ScopedAStatus setBluetoothModeBasedTxPowerCap(
      const std::array<uint8_t, 3>& chain0, const std::array<uint8_t, 3>& chain1,
      const std::array<uint8_t, 6>& beamforming) override;
  ::ndk::ScopedAStatus setBluetoothModeBasedTxPowerCapPlusHR(
      const std::array<uint8_t, 4>& chain0, const std::array<uint8_t, 4>& chain1,
      const std::array<uint8_t, 8>& beamforming) override;

 private:
  std::unique_ptr<BluetoothSarHandler> handler_;
};
}  // namespace sar

namespace channel_avoidance {
class BluetoothChannelAvoidance
    : public ::aidl::vendor::zorbel::bluetooth_ext::BnBTChannelAvoidance {
 public:
  BluetoothChannelAvoidance();
  ::ndk::ScopedAStatus setBluetoothChannelStatus(const std::array<uint8_t, 10>& map) override;

 private:
  std::unique_ptr<BluetoothChannelAvoidanceHandler> handler_;
};
}  // namespace channel_avoidance

namespace ccc {

using ::aidl::vendor::zorbel::bluetooth_ext::IBluetoothCccCallback;
using AidlLmpEventId = ::aidl::vendor::zorbel::bluetooth_ext::LmpEventId;

// Follows the death of the AIDL client and then unregisters its device.
class BluetoothCccDeathRecipient {
 public:
  // Does not fail on a null callback or a failed link; the object then simply never hears of a
  // death.
  BluetoothCccDeathRecipient(std::shared_ptr<IBluetoothCccCallback> callback,
                             const hci::BluetoothAddress& address, AddressType type);
  ~BluetoothCccDeathRecipient();
  // Entered from the binder death notification, with this object as the cookie.
  void ServiceDied();
  bool IsDead() const { return dead_; }

 private:
  // Atomic because the death notice may arrive on another thread than the one that runs the
  // destructor. It also makes the class non-copyable, which suits the raw cookie: a copy would not
  // be the object that was linked.
  std::atomic<bool> dead_{false};
  // Holds a share of the callback because the destructor needs its binder to unlink.
  std::shared_ptr<IBluetoothCccCallback> callback_;
  ::ndk::ScopedAIBinder_DeathRecipient recipient_;
  // Kept with type_ because the death notice names no device; the pair selects what to unregister.
  const hci::BluetoothAddress address_;
  const AddressType type_;
  // True only after a successful link, which is what permits the destructor to unlink.
  bool linked_ = false;
};

// Turns the handler's callbacks into AIDL callbacks.
class BluetoothCccHandlerCallbackImpl : public BluetoothCccHandlerCallback {
 public:
  BluetoothCccHandlerCallbackImpl(std::shared_ptr<IBluetoothCccCallback> callback,
                                  const hci::BluetoothAddress& address, AddressType type,
                                  std::vector<CccLmpEventId> events);
  void OnEventGenerated(const CccTimestamp& timestamp, const hci::BluetoothAddress& address,
                        CccDirection direction, CccLmpEventId event_id,
                        uint8_t event_counter) override;
  void OnRegistered(bool success) override;

 private:
  std::shared_ptr<IBluetoothCccCallback> callback_;
  // Declared after callback_, so it is destroyed first and unlinks before that reference is
  // released.
  BluetoothCccDeathRecipient death_recipient_;
};

// The calls without a type act on type 1. A client that registered with another type, such as 0,
// must name that type again to unregister.
class BluetoothCcc : public ::aidl::vendor::zorbel::bluetooth_ext::BnBluetoothCcc {
 public:
  ::ndk::ScopedAStatus registerForLmpEvents(const std::shared_ptr<IBluetoothCccCallback>& callback,
                                            const std::array<uint8_t, 6>& address,
                                            const std::vector<AidlLmpEventId>& events) override;
  ::ndk::ScopedAStatus registerForLmpEventsWithType(
      const std::shared_ptr<IBluetoothCccCallback>& callback, const std::array<uint8_t, 6>& address,
      int8_t type, const std::vector<AidlLmpEventId>& events) override;
  ::ndk::ScopedAStatus unregisterLmpEvents(const std::array<uint8_t, 6>& address) override;
  ::ndk::ScopedAStatus unregisterLmpEventsWithType(const std::array<uint8_t, 6>& address,
                                                   int8_t type) override;
};

}  // namespace ccc
}  // namespace bluetooth_hal::extensions
