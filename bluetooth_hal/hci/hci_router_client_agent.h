#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <unordered_set>

#include "bluetooth_hal/hci/hci_router_client_callback.h"

namespace bluetooth_hal::hci {

// Registry of router clients: dispatches packets to them, turns HAL state
// changes into chip-ready/closed and Bluetooth enabled/disabled events, and
// detects the stack's first successful HCI Reset while Running.
// Process-wide (GetAgent()); every method is thread-safe and callbacks run
// under the agent's recursive lock (lock order: router, agent, client).
class HciRouterClientAgent {
 public:
  static HciRouterClientAgent& GetAgent();

  virtual ~HciRouterClientAgent() = default;
  // Adds a client and brings it up to date (chip ready, Bluetooth enabled).
  virtual bool RegisterClient(HciRouterClientCallback* client) = 0;
  virtual bool UnregisterClient(HciRouterClientCallback* client) = 0;
  // Every client sees the packet; returns the highest mode they answered.
  virtual MonitorMode DispatchPacketToClients(const HalPacket& packet) = 0;
  virtual void NotifyHalStateChange(HalState new_state, HalState old_state) = 0;
  virtual bool IsBluetoothEnabled() = 0;
  virtual bool IsBluetoothChipReady() = 0;
};

class HciRouterClientAgentImpl : public HciRouterClientAgent {
 public:
  bool RegisterClient(HciRouterClientCallback* client) override;
  bool UnregisterClient(HciRouterClientCallback* client) override;
  MonitorMode DispatchPacketToClients(const HalPacket& packet) override;
  void NotifyHalStateChange(HalState new_state, HalState old_state) override;
  bool IsBluetoothEnabled() override;
  bool IsBluetoothChipReady() override;

 private:
  template <typename Function>
  void ForEachClient(Function function) REQUIRES(mutex_);

  std::recursive_mutex mutex_;
  std::unordered_set<HciRouterClientCallback*> clients_ GUARDED_BY(mutex_);
  HalState state_ GUARDED_BY(mutex_) = HalState::kShutdown;
  bool chip_ready_ GUARDED_BY(mutex_) = false;
  bool bluetooth_enabled_ GUARDED_BY(mutex_) = false;
};

}  // namespace bluetooth_hal::hci
