#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace android::hardware::bluetooth::hwcontrol {

// The Linux side of the controller: rfkill power (coordinated with the WLAN
// coexistence driver), the UART or HCI user channel, its baud rate, the
// low-power-mode nodes, the kernel receive wake-lock time, the UART suspend
// switch and debugfs dumps. No lock of its own: the callers serialise (the
// flow-control mutex covers the send path).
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

  std::atomic<int> userial_fd_{-1};
  std::atomic<int> lpm_fd_{-1};
  int wakelock_fd_ = -1;
  CoexCoordinator coex_;
};

}  // namespace android::hardware::bluetooth::hwcontrol
