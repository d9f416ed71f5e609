#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::extensions::brcm_coex {

// Bluetooth's messages to the WLAN driver about the shared power line.
enum class BtToWlanMessage : int {
  kCmdResetWifi = 1,
  kAckResetComplete = 2,
  kCmdBtBeforeRegOff = 3,
  kCmdBtAfterRegOff = 4,
  kCmdBtBeforeRegOn = 5,
  kCmdBtAfterRegOn = 6,
};

// "kCmdResetWifi", ...; "Unknown BtToWlanMessage" outside 1 to 6.
std::string_view BtToWlanMessageToString(BtToWlanMessage message);

// How hard the handler tries to open the device.
struct CoexOpenTiming {
  int open_attempts = 30;
  std::chrono::milliseconds retry_interval{100};
};

// Client of the WLAN driver's coexistence device "/dev/wbrc": tells the
// driver before and after Bluetooth switches BT_REG_ON, and on the driver's
// request to take Bluetooth down closes the transport, waits the reg-on delay
// and (when asked) acknowledges. Process-wide (GetHandler()). Start and Close
// come from the main thread; sends from any thread while the poll thread
// "BT_COEX_THREAD" reads events. The device descriptor is written and closed
// only under `fd_mutex_`, so a send never meets a close. No failure stops
// the process.
class CoexDeviceHandler : public hci::HciRouterClient {
 public:
  static CoexDeviceHandler& GetHandler();
  // Creates the handler if needed and opens the device with retries.
  static void Start();

  explicit CoexDeviceHandler(CoexOpenTiming timing = CoexOpenTiming());
  ~CoexDeviceHandler() override;

  // Opens the device, retrying; leaves the handler closed after the last attempt.
  void OpenWithRetry();
  bool CoordinateBtRegOn(BtToWlanMessage message);
  bool SendBtMessage(BtToWlanMessage message);
  // Stops the poll thread and closes the device.
  void Close();

  // Router client: the handler watches no traffic.
  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}

 private:
  bool Open();
  void PollEventsRoutine();
  // False when the poll thread should end.
  bool ReadDeviceEvent();
  bool WriteDeviceEvent(const uint8_t (&frame)[4]);
  void CleanupActiveTransport();

  const CoexOpenTiming timing_;
  std::mutex mutex_;  // Open and Close
  std::mutex fd_mutex_;
  std::atomic<bool> running_{false};
  std::atomic<int> coex_fd_{-1};
  int sock_fds_[2] = {-1, -1};
  std::thread poll_thread_;
};

}  // namespace bluetooth_hal::extensions::brcm_coex
