#pragma once

#include <chrono>
#include <functional>
#include <future>

#include "bluetooth_hal/chip/chip_provisioner_interface.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::chip::testing {

// Stands in for a chip's bring-up: sends one HCI Reset through the router,
// waits for its completion, then walks the HAL states to BtChipReady.
// Install with AsyncChipProvisioner::SetProvisionerFactory(
//     [] { return hci::MakeRouterClient<FakeChipProvisioner>(); });
class FakeChipProvisioner : public hci::HciRouterClient, public ChipProvisionerInterface {
 public:
  void Initialize(const std::function<void(HalState)>& on_state) override { on_state_ = on_state; }
  bool DownloadFirmware() override {
    on_state_(HalState::kPreFirmwareDownload);
    reset_done_ = std::promise<void>();
    SendCommand(hci::HalPacket{0x01, 0x03, 0x0c, 0x00});
    if (reset_done_.get_future().wait_for(std::chrono::seconds(5)) !=
        std::future_status::ready) {
      return false;
    }
    for (HalState state : {HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted,
                           HalState::kFirmwareReady, HalState::kBtChipReady}) {
      on_state_(state);
    }
    return true;
  }
  bool ResetFirmware() override { return true; }
  void OnCommandCallback(const hci::HalPacket&) override { reset_done_.set_value(); }
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}

 private:
  std::function<void(HalState)> on_state_;
  std::promise<void> reset_done_;
};

}  // namespace bluetooth_hal::chip::testing
