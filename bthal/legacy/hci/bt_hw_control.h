#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace android::hardware::bluetooth::hwcontrol {

// The Linux side of the controller: rfkill power (coordinated with the WLAN
// coexistence driver), the UART or HCI user channel, its baud rate, the
// low-power-mode nodes, the kernel receive wake-lock time, the UART suspend
// switch and debugfs dumps. The callers serialise (the flow-control mutex
// covers the send path), except on the LPM wake node: the idle timer and
// senders write it while a close may tear it down, so its descriptor is used
// and closed only under `lpm_mutex_`.
class BtHwControl {
 public:
  // The messages of the coexistence driver around BT_REG_ON.
  enum CoexMessage : int {
    kCmdBtBeforeRegOff = 3,
    kCmdBtAfterRegOff = 4,
    kCmdBtBeforeRegOn = 5,
    kCmdBtAfterRegOn = 6,
  };
  using CoexCoordinator = std::function<void(CoexMessage)>;

  static BtHwControl& Get();

  // Who hears of power changes (the WLAN coexistence handler).
  void SetCoexCoordinator(CoexCoordinator coordinator);

  bool PowerControl(bool on);
  bool UserialOpen();
  void UserialClose();
  void UserialCloseTimeout();
  void BaudrateChange(uint32_t rate);
  bool LpmSetup();
  void LpmTeardown();
  bool LpmSuspend();
  bool LpmWakeUp();
  bool ConfigRxWakelockValue(int milliseconds);
  bool UartSkipSuspend(bool skip);
  bool GetBatteryPercentage(std::string& out);
  void GetFsDebugDump(int fd, const std::string& path);

  int UserialFd() const { return userial_fd_; }
  bool IsLpmOpen() const { return lpm_fd_ >= 0; }

 private:
  std::string FindRfkillState();
  // Writes `value` to the LPM wake node under its lock; false with errno set
  // when the write fails, true when no node is open.
  bool WriteLpm(char value);
  void CloseLpm();

  std::atomic<int> userial_fd_{-1};
  std::mutex lpm_mutex_;
  std::atomic<int> lpm_fd_{-1};
  int wakelock_fd_ = -1;
  CoexCoordinator coex_;
};

}  // namespace android::hardware::bluetooth::hwcontrol
