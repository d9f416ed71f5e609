#pragma once

#include <android-base/thread_annotations.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "bluetooth_hal/chip/chip_provisioner_interface.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::chip {

enum class ProvisioningState : int32_t {
  kIdle = 0,
  kInitialReset = 1,
  kReadChipId = 2,
  kSetRuntimeBaudRate = 3,
  kCheckFirmwareStatus = 4,
  kSetFastDownload = 5,
  kDownloadMinidrv = 6,
  kWriteFirmware = 7,
  kFinalReset = 8,
  kReadFwVersion = 9,
  kWriteBdAddress = 10,
  kSetupLowPowerMode = 11,
  kDone = 12,
  kError = 13,
};

// "Idle", "InitialReset", ...; "Unknown" above 13.
std::string_view ProvisioningStateToString(ProvisioningState state);

// Brings the controller from power-on to BtChipReady with the set-up commands
// and patch files of the firmware configuration, reporting HAL states through
// the Initialize callback. Runs on the AsyncChipProvisioner worker; only
// OnCommandCallback runs elsewhere (the transport's reader thread). Create it
// with hci::MakeRouterClient<ChipProvisioner>(). A failed bring-up ends the
// process (FATAL), so the service is restarted.
class ChipProvisioner : public hci::HciRouterClient, public ChipProvisionerInterface {
 public:
  static constexpr std::chrono::milliseconds kCommandTimeout{2000};

  explicit ChipProvisioner(
      config::FirmwareConfigLoader& loader = config::FirmwareConfigLoader::GetLoader(),
      std::chrono::milliseconds command_timeout = kCommandTimeout);

  void Initialize(const std::function<void(HalState)>& on_hal_state_update) override;
  bool DownloadFirmware() override;
  bool ResetFirmware() override;
  void SetCancelled(bool cancelled) override;

  // Completion of the command being waited for; completions of any other
  // opcode (a late one after a time-out) are dropped.
  void OnCommandCallback(const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}

  virtual bool WriteFwPatchramPacket();

 protected:
  // Sends a command and waits for its Command Complete / Command Status;
  // true when it came within the time-out with status 0.
  bool SendCommandAndWait(const hci::HalPacket& packet);
  // Sends a command that no one waits for.
  bool SendCommandNoAck(const hci::HalPacket& packet);
  // Sleeps `delay` unless the bring-up is cancelled (then returns at once);
  // false when cancelled.
  bool WaitUnlessCancelled(std::chrono::milliseconds delay);
  bool IsCancelled();

  config::FirmwareConfigLoader& loader() { return loader_; }

 private:
  void UpdateHalState(HalState state);
  bool ExecuteCurrentSetupStep(config::SetupCommandType type);
  // The next state after `state`, running its action.
  ProvisioningState RunStep(ProvisioningState state);
  bool ProvisionBluetoothAddress();

  config::FirmwareConfigLoader& loader_;
  const std::chrono::milliseconds command_timeout_;
  std::function<void(HalState)> on_hal_state_update_;  // worker thread only
  std::array<uint8_t, 6> bluetooth_address_{};         // least significant byte first
  ProvisioningState provisioning_state_ = ProvisioningState::kIdle;

  std::mutex completion_mutex_;
  std::condition_variable completion_cv_;
  std::optional<uint16_t> awaited_opcode_ GUARDED_BY(completion_mutex_);
  bool completed_ GUARDED_BY(completion_mutex_) = false;
  bool last_command_result_ GUARDED_BY(completion_mutex_) = false;
  bool cancelled_ GUARDED_BY(completion_mutex_) = false;
};

}  // namespace bluetooth_hal::chip
