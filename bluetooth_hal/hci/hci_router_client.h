#pragma once

#include <android-base/thread_annotations.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "bluetooth_hal/hci/hci_router_client_callback.h"

namespace bluetooth_hal::hci {

// Base of every component that watches or consumes HCI traffic. A client is
// registered with the agent only once fully built and unregistered before
// any part of it is torn down: create clients with MakeRouterClient<T>(...)
// (or call RegisterClient() after construction and UnregisterClient() first
// thing in the most-derived destructor). Monitor methods are thread-safe.
class HciRouterClient : public HciRouterClientCallback {
 public:
  ~HciRouterClient() override;

  // Matches the packet against this client's monitors; calls
  // OnMonitorPacketCallback once when one matches. Returns the winning mode.
  MonitorMode OnPacketCallback(const HalPacket& packet) override;
  void OnHalStateChanged(HalState /*new_state*/, HalState /*old_state*/) override {}

  bool RegisterMonitor(const HciMonitor& monitor, MonitorMode mode);
  bool UnregisterMonitor(const HciMonitor& monitor);

  // Through the router; completion arrives in OnCommandCallback.
  bool SendCommand(const HalPacket& packet);
  bool SendData(const HalPacket& packet);

  bool IsBluetoothChipReady();
  bool IsBluetoothEnabled();

  // Registration with the client agent; the agent's catch-up callbacks run
  // inside RegisterClient.
  bool RegisterClient();
  void UnregisterClient();

 protected:
  HciRouterClient() = default;

  // Completions of commands still outstanding are dropped from now on; waits
  // for one being delivered. Call first thing in the most-derived destructor
  // (MakeRouterClient does).
  void DropCommandCallbacks();

 private:
  // What a sent command's completion reaches; outlives the client.
  struct CommandTarget {
    explicit CommandTarget(HciRouterClient* owner) : client(owner) {}
    std::recursive_mutex mutex;
    HciRouterClient* client GUARDED_BY(mutex);
  };

  std::recursive_mutex mutex_;
  std::map<HciMonitor, MonitorMode> monitors_ GUARDED_BY(mutex_);
  bool registered_ = false;
  const std::shared_ptr<CommandTarget> command_target_ =
      std::make_shared<CommandTarget>(this);
};

// A client of type T that registers after T is complete and unregisters
// before T's destructor runs.
template <typename T>
class RegisteredRouterClient final : public T {
 public:
  template <typename... Args>
  explicit RegisteredRouterClient(Args&&... args) : T(std::forward<Args>(args)...) {
    this->RegisterClient();
  }
  ~RegisteredRouterClient() override {
    this->UnregisterClient();
    this->DropCommandCallbacks();
  }
};

template <typename T, typename... Args>
std::unique_ptr<T> MakeRouterClient(Args&&... args) {
  return std::make_unique<RegisteredRouterClient<T>>(std::forward<Args>(args)...);
}

}  // namespace bluetooth_hal::hci
