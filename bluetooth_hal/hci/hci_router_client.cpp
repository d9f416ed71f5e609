// Gives router clients their common plumbing: monitor matching on the way in and sending on the
// way out. The agent hands packets to OnPacketCallback, which picks a mode from the monitor map,
// while commands go to the router with a completion that reaches back through a shared target
// instead of the client itself. Teardown has a fixed order: leave the agent, cut the target, then
// drop the monitors.
#define LOG_TAG "bluetooth_hal.router_client"

#include "bluetooth_hal/hci/hci_router_client.h"

#include <android-base/logging.h>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client_agent.h"

namespace bluetooth_hal::hci {

HciRouterClient::~HciRouterClient() {
  // Normally done already by the most-derived destructor.
  UnregisterClient();
  DropCommandCallbacks();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  monitors_.clear();
}

bool HciRouterClient::RegisterClient() {
  if (registered_) return false;
  registered_ = HciRouterClientAgent::GetAgent().RegisterClient(this);
  return registered_;
}

// Taking the target's lock waits for a completion running on another thread. The lock is
// recursive, so a completion handler may also get here on its own thread. A later completion finds
// null and does nothing.
void HciRouterClient::DropCommandCallbacks() {
  std::lock_guard<std::recursive_mutex> lock(command_target_->mutex);
  command_target_->client = nullptr;
}

void HciRouterClient::UnregisterClient() {
  if (!registered_) return;
  // Not under this client's lock: the agent calls clients with its own lock
  // held, so agent before client is the only order.
  HciRouterClientAgent::GetAgent().UnregisterClient(this);
  registered_ = false;
}

MonitorMode HciRouterClient::OnPacketCallback(const HalPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Matching is finished before the handler runs, and the lock is recursive, so the handler may
  // add or remove monitors.
  const MonitorMode mode = MatchMonitors(packet, monitors_);
  if (mode != MonitorMode::kNone) OnMonitorPacketCallback(mode, packet);
  return mode;
}

bool HciRouterClient::RegisterMonitor(const HciMonitor& monitor, MonitorMode mode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (mode == MonitorMode::kNone) {
    LOG(ERROR) << "RegisterMonitor" << ": Monitor mode cannot be kNone!";
    return false;
  }
  // emplace leaves an existing entry alone, so a duplicate keeps its first mode; unregister the
  // monitor first to change it.
  if (!monitors_.emplace(monitor, mode).second) {
    LOG(ERROR) << "RegisterMonitor" << ": The same monitor already exist!";
    return false;
  }
  return true;
}

bool HciRouterClient::UnregisterMonitor(const HciMonitor& monitor) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (monitors_.erase(monitor) == 0) {
    LOG(ERROR) << "UnregisterMonitor" << ": Monitor not registered!";
    return false;
  }
  return true;
}

bool HciRouterClient::SendCommand(const HalPacket& packet) {
  if (packet.empty() || packet.GetType() != static_cast<uint8_t>(HciPacketType::kCommand)) {
    return false;
  }
  // The completion may come after this client is gone.
  return HciRouter::GetRouter().SendCommand(
      packet, [target = command_target_](const HalPacket& event) {
        std::lock_guard<std::recursive_mutex> lock(target->mutex);
        if (target->client != nullptr) target->client->OnCommandCallback(event);
      });
}

bool HciRouterClient::SendData(const HalPacket& packet) {
  // Commands are refused because Send takes no completion to route back to this client.
  if (packet.GetType() == static_cast<uint8_t>(HciPacketType::kCommand)) return false;
  return HciRouter::GetRouter().Send(packet);
}

bool HciRouterClient::IsBluetoothChipReady() {
  return HciRouterClientAgent::GetAgent().IsBluetoothChipReady();
}

bool HciRouterClient::IsBluetoothEnabled() {
  return HciRouterClientAgent::GetAgent().IsBluetoothEnabled();
}

}  // namespace bluetooth_hal::hci
