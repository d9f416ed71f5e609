#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hal_packet/hal_state_machine.h"
#include "bluetooth_hal/hci/tx_handler.h"
#include "bluetooth_hal/transport/transport_interface.h"

namespace bluetooth_hal::hci {

// Implemented by the HCI front end: what reaches the Bluetooth stack.
class HciRouterCallback {
 public:
  virtual ~HciRouterCallback() = default;
  // Command Complete / Command Status of a command the stack sent.
  virtual void OnCommandCallback(const HalPacket& packet) = 0;
  virtual void OnPacketCallback(const HalPacket& packet) = 0;
  virtual void OnHalStateChanged(HalState new_state, HalState old_state) = 0;
};

// Owns the HAL state, brings the controller up, and moves packets between
// the stack, the router clients and the transport with at most one command
// outstanding. Process-wide (GetRouter()); thread-safe. Received packets are
// handled on the transport's reading thread under the router's recursive
// lock; callbacks run with it held and may call back in on that thread.
class HciRouter {
 public:
  static HciRouter& GetRouter();

  virtual ~HciRouter() = default;
  virtual bool Initialize(const std::shared_ptr<HciRouterCallback>& callback) = 0;
  virtual void Close() = 0;
  virtual void Cleanup() = 0;
  virtual bool Send(const HalPacket& packet) = 0;
  virtual bool SendCommand(const HalPacket& packet,
                           const std::function<void(const HalPacket&)>& on_complete) = 0;
  virtual bool SendCommandNoAck(const HalPacket& packet) = 0;
  virtual HalState GetHalState() = 0;
  virtual void UpdateHalState(HalState state) = 0;
  // Handles `packet` as if the controller had sent it.
  virtual void SendPacketToStack(const HalPacket& packet) = 0;
  // How many packets from the transport have been handled so far: lets a
  // waiter tell a silent controller from a busy receive path.
  virtual uint64_t GetReceivedPacketCount() = 0;
};

class HciRouterImpl : public HciRouter, public transport::TransportInterfaceCallback {
 public:
  HciRouterImpl();

  bool Initialize(const std::shared_ptr<HciRouterCallback>& callback) override;
  void Close() override;
  void Cleanup() override;
  bool Send(const HalPacket& packet) override;
  bool SendCommand(const HalPacket& packet,
                   const std::function<void(const HalPacket&)>& on_complete) override;
  bool SendCommandNoAck(const HalPacket& packet) override;
  HalState GetHalState() override;
  void UpdateHalState(HalState state) override;
  void SendPacketToStack(const HalPacket& packet) override;
  uint64_t GetReceivedPacketCount() override { return received_packets_.load(); }

  // Expected during clean-up. While the transport is open it means the
  // controller went away: the command queue is dropped, a running stack gets
  // a Hardware Error event and the state moves to Shutdown, so the stack
  // closes (and may initialize again).
  void OnTransportClosed() override;
  void OnTransportPacketReady(const HalPacket& packet) override;

 private:
  // Posts a command the caller already copied (a no-ack command straight to
  // the transport).
  bool QueueCommand(HalPacket command, const std::function<void(const HalPacket&)>& on_complete);
  bool InitializeModulesLocked() REQUIRES(mutex_);
  void HandleTransportLostLocked() REQUIRES(mutex_);
  void HandleReceivedPacketLocked(const HalPacket& packet) REQUIRES(mutex_);
  // False when there is no TX handler (before start-up, after clean-up).
  bool PostTask(TxTask task);

  std::recursive_mutex mutex_;
  std::shared_ptr<HciRouterCallback> callback_ GUARDED_BY(mutex_);
  HalStateMachine state_ GUARDED_BY(mutex_);
  // Set once the transport initialized; cleared (without the router lock) as
  // clean-up starts, so its closing report is not taken for a loss.
  std::atomic<bool> transport_open_{false};
  // A lost transport still in the registry, cleaned up before the next start.
  bool transport_lost_ GUARDED_BY(mutex_) = false;
  // Its own lock, never the router's: the TX worker itself posts (client
  // commands) while a reader may hold the router lock waiting on the worker.
  std::mutex tx_mutex_;
  std::unique_ptr<TxHandler> tx_handler_ GUARDED_BY(tx_mutex_);
  std::atomic<uint64_t> received_packets_{0};
};

}  // namespace bluetooth_hal::hci
