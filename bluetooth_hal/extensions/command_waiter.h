#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hci/hci_router_client.h"

namespace bluetooth_hal::extensions {

// A Command Complete longer than 6 bytes with status 0, or a Command Status
// of at least 4 bytes with status 0.
inline bool IsCommandSuccess(const hci::HalPacket& event) {
  return event.GetCommandCompleteEventResult() == 0;
}

// Pairs a router client's command completions with the requests that sent
// them. The router completes one client's commands in the order they were
// sent, so each sent command takes a ticket from a FIFO and each completion
// resolves the oldest ticket: a completion that arrives after its request
// timed out is dropped instead of satisfying the next request. Thread-safe;
// Complete() is called on the receive path and never blocks.
class CommandWaiter {
 public:
  using Ticket = uint64_t;

  // Call before the command is handed to the router.
  Ticket Arm();
  // The command was not sent: no completion will come for it.
  void Cancel(Ticket ticket);
  // The command's success, or nullopt when it did not complete in time.
  std::optional<bool> Wait(Ticket ticket, std::chrono::milliseconds timeout);
  // Resolves the oldest ticket; false when nobody waits for it any more.
  bool Complete(bool success);
  // Bluetooth went away: outstanding completions will not come.
  void Reset();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  Ticket next_ GUARDED_BY(mutex_) = 1;
  std::deque<Ticket> sent_ GUARDED_BY(mutex_);
  Ticket awaited_ GUARDED_BY(mutex_) = 0;
  std::optional<bool> result_ GUARDED_BY(mutex_);
};

// A router client that sends one command at a time and waits for its
// completion: the base of the handlers whose binder calls wait for the
// controller. Derived classes call Complete() from OnCommandCallback.
class WaitingRouterClient : public hci::HciRouterClient {
 public:
  enum class Outcome { kSendFailed, kTimedOut, kSucceeded, kFailed };

  void OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket&) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override { waiter_.Reset(); }
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}

 protected:
  Outcome SendCommandAndWait(const hci::HalPacket& packet, std::chrono::milliseconds timeout);
  // True when the completion answered the request still waiting for it.
  bool Complete(bool success) { return waiter_.Complete(success); }

 private:
  CommandWaiter waiter_;
};

}  // namespace bluetooth_hal::extensions
