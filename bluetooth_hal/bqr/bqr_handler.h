#pragma once

#include <atomic>

#include "bluetooth_hal/bqr/bqr_types.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::bqr {

// Watches the controller's quality reports: learns the report version from
// the Command Complete of the stack's vendor-capability command (0xFD53),
// then logs link-quality reports in one line and hands root-inflammation
// reports to the debug centre. Only observes: every report still reaches the
// stack. Callbacks run on the transport's receive thread.
class BqrHandler : public hci::HciRouterClient {
 public:
  static constexpr uint16_t kVendorCapabilityOpcode = 0xFD53;

  void OnBluetoothEnabled() override;
  void OnBluetoothDisabled() override;
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;

  void OnCommandCallback(const hci::HalPacket& /*packet*/) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}

  BqrVersion GetVersion() const { return version_; }

 private:
  void HandleVendorCapability(const hci::HalPacket& packet);

  std::atomic<BqrVersion> version_{BqrVersion::kNone};
};

}  // namespace bluetooth_hal::bqr
