#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth {

// Brings a Broadcom controller from power-on to running for the legacy
// stack (reset and chip id, baud rate, OTP check, patch-RAM download, local
// name, low-power mode) and writes the provisioned device address. Every
// bring-up command goes through the flow control and waits for its Command
// Complete (2 s at most), so one command is in flight at a time. Bring-up
// runs on the service's start-up thread; completions arrive on the receive
// thread through promises. The LPM state is guarded by one recursive mutex.
class BtBcmProtocol {
 public:
  static constexpr char kFirmwareDir[] = "/vendor/firmware/brcm/";
  static constexpr size_t kBatchBufferSize = 32768;
  static constexpr size_t kBatchCloseSize = 32508;

  static BtBcmProtocol& Get();

  bool Initialize(hci::HciFlowControl* flow);
  void Shutdown();
  bool LpmWakeUp();
  void lpm_teardown();
  bool AcceleratedReset();
  bool IsThreadSupportedChip() const;
  bool baudrate_change(uint32_t rate, bool host_only);
  bool ApplyProvisionBDAddress(hci::HciFlowControl* flow);

  // The status byte; 2 without a flow control, 3 on time-out.
  uint8_t btbcm_send_command_wait_complete(hci::HciFlowControl* flow, uint16_t opcode,
                                           uint8_t length, const uint8_t* params);
  size_t btbcm_send_command_no_wait(hci::HciFlowControl* flow, uint16_t opcode, uint8_t length,
                                    const uint8_t* params);

  uint8_t ChipId() const { return chip_id_; }
  std::string LocalName();
  void SetFlowControl(hci::HciFlowControl* flow) { flow_ = flow; }
  bool IsFirstReset() const { return first_reset_; }
  // Shortens the waits of bring-up in tests.
  void SetCommandTimeoutForTesting(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  bool btbcm_reset();
  bool first_hci_reset();
  bool firmware_download();
  bool isOtpWritten();
  std::string FindFirmware(bool otp_written);
  bool download_direct(int fd, bool fast);
  bool download_passthrough(int fd);
  // Launch RAM at FF FF FF FF, for a patch file without its own.
  bool send_default_launch_ram(const char* function);
  bool read_local_name();
  bool lpm_setup();
  void LpmWakeUpTimeout();
  static void LpmTimerCallback(union sigval value);
  void AcquireWakeLock();
  void ReleaseWakeLock();

  hci::HciFlowControl* flow_ = nullptr;
  uint8_t chip_id_ = 0;
  std::string local_name_;
  std::atomic<bool> first_reset_{false};  // read by the receive thread
  std::chrono::milliseconds timeout_{2000};

  std::recursive_mutex lpm_mutex_;
  bool wake_requested_ = false;
  bool awake_ = false;
  std::chrono::steady_clock::time_point wake_time_;
  uint32_t wake_requests_ = 0;
  bool timer_created_ = false;
  timer_t timer_{};
  bool wakelock_held_ = false;
  V1_1::velkhost::bthal_wakelock_stat_t stat_;
};

}  // namespace android::hardware::bluetooth
