#pragma once

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hal_packet/hci_monitor.h"

namespace bluetooth_hal::hci {

// What the client agent calls on a router client. Calls come with the agent's
// lock held, on the thread that produced the event.
class HciRouterClientCallback {
 public:
  virtual ~HciRouterClientCallback() = default;
  virtual void OnCommandCallback(const HalPacket& packet) = 0;
  virtual MonitorMode OnPacketCallback(const HalPacket& packet) = 0;
  virtual void OnHalStateChanged(HalState new_state, HalState old_state) = 0;
  virtual void OnBluetoothChipReady() = 0;
  virtual void OnBluetoothChipClosed() = 0;
  virtual void OnBluetoothEnabled() = 0;
  virtual void OnBluetoothDisabled() = 0;
  virtual void OnMonitorPacketCallback(MonitorMode mode, const HalPacket& packet) = 0;
};

}  // namespace bluetooth_hal::hci
