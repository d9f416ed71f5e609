#pragma once

#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::debug {

// Feeds the debug centre the controller's debug dump: sees the stack's
// debug-info command (0xFD5B) and consumes the controller's debug-info
// vendor events (0xFF, sub-event 0x57), which never reach the stack. Resets
// the coredump cycle whenever Bluetooth is enabled. Callbacks run on the TX
// worker (the command) and the receive thread (the events).
class DebugMonitor : public hci::HciRouterClient {
 public:
  static constexpr uint16_t kDebugInfoOpcode = 0xFD5B;
  static constexpr uint8_t kDebugInfoSubEvent = 0x57;

  DebugMonitor();

  void OnBluetoothEnabled() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

  void OnCommandCallback(const hci::HalPacket& /*packet*/) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothDisabled() override {}
};

// Gives the debug centre its router clients (the debug monitor and the
// quality-report handler, owned through the centre's hooks) and its way to
// the router, the watchdog and the Bluetooth state; starts the connection
// tracker. Called by the HCI service when it is created; idempotent.
void StartDebugMonitors();

}  // namespace bluetooth_hal::debug
