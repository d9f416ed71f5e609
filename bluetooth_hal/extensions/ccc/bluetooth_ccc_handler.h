#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_timesync.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::extensions::ccc {

// What a digital-key client registers: one device, its address type and the
// link-layer events it wants time stamps of.
class BluetoothCccHandlerCallback {
 public:
  BluetoothCccHandlerCallback(const hci::BluetoothAddress& address, AddressType type,
                              std::vector<CccLmpEventId> events)
      : address_(address), address_type_(type), events_(std::move(events)) {}
  virtual ~BluetoothCccHandlerCallback() = default;

  virtual void OnEventGenerated(const CccTimestamp& timestamp, const hci::BluetoothAddress& address,
                                CccDirection direction, CccLmpEventId event_id,
                                uint8_t event_counter) = 0;
  virtual void OnRegistered(bool success) = 0;

  const hci::BluetoothAddress& GetAddress() const { return address_; }
  AddressType GetAddressType() const { return address_type_; }
  const std::vector<CccLmpEventId>& GetEvents() const { return events_; }

 private:
  const hci::BluetoothAddress address_;
  const AddressType address_type_;
  const std::vector<CccLmpEventId> events_;
};

// Arms the controller's time-sync reports (vendor command 0xFD63) for
// registered devices and pairs each report (vendor event 0xD0, intercepted)
// with the system time read from "/proc/bluetooth/timesync". One per process
// (GetHandler()). One mutex serialises binder threads, the receive path and
// the agent's callbacks; client callbacks run with it held and must not call
// back into the handler. Every completion is matched to the command that
// caused it (add or remove), in the order the commands were sent.
class BluetoothCccHandler : public hci::HciRouterClient {
 public:
  static constexpr std::chrono::milliseconds kPendingTimeout{3000};

  static BluetoothCccHandler& GetHandler();

  // True when the add command was handed to the router; the controller's
  // answer comes through the callback's OnRegistered.
  bool RegisterForLmpEvents(const std::shared_ptr<BluetoothCccHandlerCallback>& callback);
  bool UnregisterLmpEventsWithType(const hci::BluetoothAddress& address, AddressType type);

  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;

 protected:
  BluetoothCccHandler();

 private:
  // One command sent and not yet completed; an add carries its callback.
  struct SentCommand {
    std::shared_ptr<BluetoothCccHandlerCallback> registration;
  };

  bool HasPendingRegistrationLocked() const REQUIRES(mutex_);
  bool SendLocked(const hci::HalPacket& packet,
                  std::shared_ptr<BluetoothCccHandlerCallback> registration) REQUIRES(mutex_);
  uint64_t GetSystemTime(uint8_t toggle_count, uint16_t timesync_offset) REQUIRES(mutex_);

  std::mutex mutex_;
  std::condition_variable pending_done_;
  std::deque<SentCommand> sent_ GUARDED_BY(mutex_);
  std::list<std::shared_ptr<BluetoothCccHandlerCallback>> registered_ GUARDED_BY(mutex_);
  uint8_t toggle_count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace bluetooth_hal::extensions::ccc
