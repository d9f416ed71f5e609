#pragma once

#include <mutex>
#include <vector>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::hci::testing {

// A router client with one monitor and mode that records every packet the
// monitor matches. Create it with MakeRouterClient<MonitoringClient>(...).
// Seen() may be called from any thread.
class MonitoringClient : public HciRouterClient {
 public:
  MonitoringClient(const HciMonitor& monitor, MonitorMode mode) { RegisterMonitor(monitor, mode); }
  void OnCommandCallback(const HalPacket&) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(MonitorMode, const HalPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(packet.bytes());
  }
  std::vector<std::vector<uint8_t>> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> seen_;
};

}  // namespace bluetooth_hal::hci::testing
