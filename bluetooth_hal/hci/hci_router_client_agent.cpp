// Keeps the set of clients and two flags, chip ready and Bluetooth enabled, that sum up the HAL
// state for them. State changes set both flags, except that entering Running leaves the enabled
// flag alone: it rises later, when a successful HCI Reset event passes through packet dispatch.
// Flags change before the callbacks run, so a client that asks or registers from inside a callback
// gets the new values.
#define LOG_TAG "bluetooth_hal.router_client_agent"

#include "bluetooth_hal/hci/hci_router_client_agent.h"

#include <android-base/logging.h>

#include <vector>

namespace bluetooth_hal::hci {
namespace {

constexpr uint16_t kHciResetOpcode = 0x0C03;

// A successful Command Complete / Command Status for HCI Reset.
bool IsSuccessfulReset(const HalPacket& packet) {
  // The size check comes first because the status may sit at index 6, the last of seven bytes
  // counting the packet type.
  if (packet.size() < 7 || packet.GetCommandOpcodeFromGeneratedEvent() != kHciResetOpcode) {
    return false;
  }
  // The two events keep their status in different places. Command Complete 04 0E 04 01 03 0C 00
  // has it at index 6, after the opcode; Command Status 04 0F 04 00 01 03 0C has it at index 3,
  // before the opcode.
  return packet.GetEventCode() == kCommandCompleteEventCode ? packet[6] == 0 : packet[3] == 0;
}

std::string StateText(HalState state) {
  return std::string(HalStateToString(state)) + ":" + std::to_string(static_cast<int>(state));
}

}  // namespace

HciRouterClientAgent& HciRouterClientAgent::GetAgent() {
  static HciRouterClientAgentImpl* const kAgent = new HciRouterClientAgentImpl();
  return *kAgent;
}

// A client added by a callback is not in the copy and is skipped this round; RegisterClient has
// already caught it up from the flags.
template <typename Function>
void HciRouterClientAgentImpl::ForEachClient(Function function) {
  // A copy: a callback may register or unregister clients.
  const std::vector<HciRouterClientCallback*> clients(clients_.begin(), clients_.end());
  for (HciRouterClientCallback* client : clients) {
    if (client == nullptr) {
      LOG(WARNING) << "ForEachClient" << ": null router client callback in the registration list!";
      continue;
    }
    if (!clients_.contains(client)) continue;  // unregistered by an earlier callback
    function(client);
  }
}

bool HciRouterClientAgentImpl::RegisterClient(HciRouterClientCallback* client) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (client == nullptr) return false;
  if (!clients_.insert(client).second) {
    LOG(WARNING) << __func__ << ": callback already registered!";
    return false;
  }
  // Catch-up keeps the order of a normal start, chip ready before enabled, and runs before this
  // call returns.
  if (chip_ready_) client->OnBluetoothChipReady();
  if (bluetooth_enabled_) client->OnBluetoothEnabled();
  return true;
}

bool HciRouterClientAgentImpl::UnregisterClient(HciRouterClientCallback* client) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (clients_.erase(client) == 0) {
    LOG(WARNING) << __func__ << ": callback was not registered!";
    return false;
  }
  return true;
}

MonitorMode HciRouterClientAgentImpl::DispatchPacketToClients(const HalPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Checked before dispatch, so clients hear that Bluetooth is enabled before they see the Reset
  // event itself. The flag makes later Resets in the same run plain packets.
  if (!bluetooth_enabled_ && state_ == HalState::kRunning && IsSuccessfulReset(packet)) {
    bluetooth_enabled_ = true;
    ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothEnabled(); });
  }
  MonitorMode result = MonitorMode::kNone;
  // The set has no fixed order, so clients must not rely on being called before or after one
  // another.
  ForEachClient([&](HciRouterClientCallback* client) {
    result = std::max(result, client->OnPacketCallback(packet));
  });
  return result;
}

void HciRouterClientAgentImpl::NotifyHalStateChange(HalState new_state, HalState old_state) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A change must not start from a state ordered below the recorded one; if it does, LOG(FATAL)
  // aborts the process.
  if (old_state < state_) {
    LOG(FATAL) << "NotifyHalStateChange"
               << " (old_state, current_state_in_client) is mismatched! [ old_state("
               << StateText(old_state) << ") -> new_state(" << StateText(new_state)
               << ") ], current_state_in_client: " << StateText(state_);
    return;
  }
  state_ = new_state;
  // The old flags are saved because the switch overwrites them, and callbacks are due only on a
  // real change.
  const bool was_ready = chip_ready_;
  const bool was_enabled = bluetooth_enabled_;
  switch (new_state) {
    case HalState::kRunning:
      chip_ready_ = true;
      if (!was_ready) {
        ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothChipReady(); });
      }
      break;
    // Coming back from Running, the chip stays ready, so clients get only OnBluetoothDisabled, and
    // a new Reset is needed to enable again.
    case HalState::kBtChipReady:
      chip_ready_ = true;
      bluetooth_enabled_ = false;
      if (!was_ready) {
        ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothChipReady(); });
      }
      if (was_enabled) {
        ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothDisabled(); });
      }
      break;
    // In every other state the chip counts as closed. Clients that saw both events are told of the
    // closed chip first, then of Bluetooth being disabled.
    default:
      chip_ready_ = false;
      bluetooth_enabled_ = false;
      if (was_ready) {
        ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothChipClosed(); });
      }
      if (was_enabled) {
        ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothDisabled(); });
      }
      break;
  }
  // The raw state change comes last, after the ready, closed, enabled or disabled events it
  // caused.
  ForEachClient([&](HciRouterClientCallback* client) {
    client->OnHalStateChanged(new_state, old_state);
  });
}

bool HciRouterClientAgentImpl::IsBluetoothEnabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return bluetooth_enabled_;
}

bool HciRouterClientAgentImpl::IsBluetoothChipReady() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return chip_ready_;
}

}  // namespace bluetooth_hal::hci
