#pragma once

#include <memory>
#include <mutex>

#include "bluetooth_hal/extensions/thread/thread_daemon.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::thread {

// Intercepts the controller's Thread radio packets (0x70) for the daemon and
// follows the chip's life: the daemon runs while the chip is ready. The
// router creates the one handler (Initialize) when the chip becomes ready
// and the configuration enables the dispatcher, and removes it (Cleanup) on
// shutdown; the debug centre asks IsDaemonRunning.
class ThreadHandler : public hci::HciRouterClient {
 public:
  static void Initialize();
  static void Cleanup();
  static ThreadHandler& GetHandler();
  static bool IsDaemonRunning();

  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnMonitorPacketCallback(hci::MonitorMode mode, const hci::HalPacket& packet) override;
  void OnBluetoothChipReady() override;
  void OnBluetoothChipClosed() override;
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}

 protected:
  ThreadHandler();

 public:
  ~ThreadHandler() override;

 private:
  const hci::HciMonitor monitor_;
  std::mutex mutex_;
  std::unique_ptr<ThreadDaemon> daemon_;
};

}  // namespace bluetooth_hal::thread
