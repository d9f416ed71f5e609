#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "bluetooth_hal/hal_packet/bluetooth_address.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/transport/connection_tracker.h"

namespace bluetooth_hal::debug {

// Follows connection and disconnection events and answers which connection
// handles are open (for the H4 packet rescuer). Process-wide (Start/Get);
// callbacks run on the receive thread, queries from any thread.
class BluetoothActivities : public hci::HciRouterClient, public transport::ConnectionTracker {
 public:
  // Creates the tracker if there is none and installs it as the transport's
  // connection tracker.
  static void Start();
  static BluetoothActivities& Get();

  virtual bool HasConnectedDevice() = 0;
  bool IsConnected(uint16_t handle) override = 0;
  size_t GetConnectionHandleCount() override = 0;
};

class BluetoothActivitiesImpl : public BluetoothActivities {
 public:
  BluetoothActivitiesImpl();

  bool HasConnectedDevice() override;
  bool IsConnected(uint16_t handle) override;
  size_t GetConnectionHandleCount() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothChipClosed() override;

  void OnCommandCallback(const hci::HalPacket& /*packet*/) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}

 private:
  std::mutex mutex_;
  std::unordered_map<uint16_t, hci::BluetoothAddress> connections_ GUARDED_BY(mutex_);
};

}  // namespace bluetooth_hal::debug
