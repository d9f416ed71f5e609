// Connects the debug centre with the HCI router in both directions. Debug-info packets reach the
// centre through a router monitor, while the centre's own requests leave through a hooks object
// that forwards them to the router, the Thread handler or the watchdog. The hooks object also owns
// the two router clients, so they live as long as it does.
#define LOG_TAG "bluetooth_hal.debug_monitor"

#include "bluetooth_hal/debug/debug_monitor.h"

#include <android-base/logging.h>

#include <memory>
#include <mutex>

#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/extensions/thread/thread_handler.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/power/wakelock_watchdog.h"

namespace bluetooth_hal::debug {
namespace {

using hci::HalPacket;
using hci::HciMonitor;
using hci::HciMonitorType;
using hci::PacketDirection;

// The centre's way up: the router, the watchdog, and the router clients it
// owns, and the Thread radio handler.
class RouterDebugHooks : public DebugCentralHooks {
 public:
  RouterDebugHooks()
      : monitor_(hci::MakeRouterClient<DebugMonitor>()),
        bqr_handler_(hci::MakeRouterClient<bqr::BqrHandler>()) {}

  void SendPacketToStack(const HalPacket& packet) override {
    hci::HciRouter::GetRouter().SendPacketToStack(packet);
  }
  // Bluetooth state is read from the monitor, which is a router client itself, so monitor_ serves
  // for more than watching packets.
  bool IsBluetoothEnabled() override { return monitor_->IsBluetoothEnabled(); }
  bool IsThreadDaemonRunning() override { return thread::ThreadHandler::IsDaemonRunning(); }
  void CleanupThreadHandler() override { thread::ThreadHandler::Cleanup(); }
  void PauseWatchdog() override { util::power::WakelockWatchdog::GetWatchdog().Pause(); }

 private:
  std::unique_ptr<DebugMonitor> monitor_;
  std::unique_ptr<bqr::BqrHandler> bqr_handler_;
};

}  // namespace

DebugMonitor::DebugMonitor() {
  RegisterMonitor(HciMonitor(HciMonitorType::kCommand, kDebugInfoOpcode,
                             PacketDirection::kHostToController),
                  hci::MonitorMode::kMonitor);
  // An event packet holds its type, event code, parameter length and then the parameters, so
  // offset 3 is the sub-event: 04 FF, a length, then 57 matches.
  RegisterMonitor(HciMonitor(HciMonitorType::kEvent, 0xFF, PacketDirection::kControllerToHost,
                             {{3, kDebugInfoSubEvent}}),
                  hci::MonitorMode::kIntercept);
}

void DebugMonitor::OnBluetoothEnabled() { DebugCentral::Get().ResetCoredumpGenerator(); }

void DebugMonitor::OnMonitorPacketCallback(hci::MonitorMode /*mode*/, const HalPacket& packet) {
  // The opcode fills bytes 1 and 2, so the size is tested before it is read; the event branch
  // needs a fourth byte for packet[3].
  if (packet.GetType() == static_cast<uint8_t>(hci::HciPacketType::kCommand) &&
      packet.size() >= 3 && packet.GetCommandOpcode() == kDebugInfoOpcode) {
    LOG(ERROR) << __func__ << ": Debug Info command detected!";
    DebugCentral::Get().HandleDebugInfoCommand();
  } else if (packet.GetType() == static_cast<uint8_t>(hci::HciPacketType::kEvent) &&
             packet.size() > 3 && packet[1] == 0xFF && packet[3] == kDebugInfoSubEvent) {
    DebugCentral::Get().HandleDebugInfoEvent(packet);
  }
}

void StartDebugMonitors() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished, and no second pair of router
  // clients is built.
  std::call_once(once, [] {
    DebugCentral::Get().SetHooks(std::make_shared<RouterDebugHooks>());
    BluetoothActivities::Start();
  });
}

}  // namespace bluetooth_hal::debug
