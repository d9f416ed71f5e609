/*
 * Simulates a bring-up with one real command exchange, so code that depends on HAL states can run
 * without firmware files. DownloadFirmware reports the first state, sends a reset and sleeps until
 * the completion callback or a cancel wakes it, then reports the remaining states in order.
 * Initialize must come first, because calling an empty callback throws.
 */
#pragma once

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared before sending, so an earlier completion cannot end this wait, while a fast reply
      // to the new reset is kept.
      reset_done_ = false;
    }
    SendCommand(hci::HalPacket{0x01, 0x03, 0x0c, 0x00});
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A time-out and a cancel both return false and leave the HAL state at kPreFirmwareDownload.
      if (!done_.wait_for(lock, std::chrono::seconds(5),
                          [this] { return reset_done_ || cancelled_; }) ||
          cancelled_) {
        return false;
      }
    }
    for (HalState state : {HalState::kFirmwareDownloading, HalState::kFirmwareDownloadCompleted,
                           HalState::kFirmwareReady, HalState::kBtChipReady}) {
      on_state_(state);
    }
    return true;
  }
  bool ResetFirmware() override { return true; }
  void SetCancelled(bool cancelled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = cancelled;
    done_.notify_all();
  }
  // Neither opcode nor status is examined: whichever completion is delivered here ends the wait.
  void OnCommandCallback(const hci::HalPacket&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    reset_done_ = true;
    done_.notify_all();
  }
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}

 private:
  std::function<void(HalState)> on_state_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool reset_done_ = false;
  bool cancelled_ = false;
};

}  // namespace bluetooth_hal::chip::testing
