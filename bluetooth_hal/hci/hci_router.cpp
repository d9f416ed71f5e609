#define LOG_TAG "bluetooth_hal.hci_router"

#include "bluetooth_hal/hci/hci_router.h"

#include <android-base/logging.h>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/extensions/thread/thread_handler.h"
#include "bluetooth_hal/hci/hci_router_client_agent.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::hci {
namespace {

using chip::AsyncChipProvisioner;
using transport::TransportInterface;
using util::power::WakeSource;

constexpr uint16_t kNoAckOpcode = 0xFD5B;
constexpr uint8_t kHardwareErrorEventCode = 0x10;
// Hardware code of the Hardware Error event that reports a lost transport.
constexpr uint8_t kTransportLostHardwareCode = 0x00;

bool IsAcceleratedBtOn() {
  return config::HalConfigLoader::GetLoader().IsAcceleratedBtOnSupported();
}

// The vendor snoop log follows the HAL state: a new file for every bring-up
// and stack session, none while shut down.
void UpdateSnoopRecording(HalState new_state, HalState old_state) {
  auto& logger = debug::VndSnoopLogger::GetLogger();
  switch (new_state) {
    case HalState::kShutdown:
      logger.StopRecording();
      break;
    case HalState::kInit:
    case HalState::kRunning:
      logger.StartNewRecording();
      break;
    case HalState::kBtChipReady:
      if (old_state == HalState::kRunning && IsAcceleratedBtOn()) logger.StartNewRecording();
      break;
    default:
      break;
  }
}

// The Thread radio handler starts once the chip is ready: at BtChipReady with
// accelerated Bluetooth-on, else when the stack's session runs.
void InitializeThreadHandler(HalState new_state, HalState old_state) {
  auto& config = config::HalConfigLoader::GetLoader();
  if (!config.IsThreadDispatcherEnabled()) return;
  const bool accelerated = config.IsAcceleratedBtOnSupported();
  if ((new_state == HalState::kBtChipReady && old_state == HalState::kFirmwareReady &&
       accelerated) ||
      (new_state == HalState::kRunning && !accelerated)) {
    HAL_LOG(INFO) << "UpdateHalState" << ": Initialize Thread handler.";
    thread::ThreadHandler::Initialize();
  }
}

}  // namespace

HciRouter& HciRouter::GetRouter() {
  static HciRouterImpl* const kRouter = new HciRouterImpl();
  return *kRouter;
}

HciRouterImpl::HciRouterImpl() {
  if (IsAcceleratedBtOn()) {
    LOG(INFO) << __func__ << ": Powering ON Bluetooth chip for Accelerated BT ON.";
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    InitializeModulesLocked();
  }
}

bool HciRouterImpl::Initialize(const std::shared_ptr<HciRouterCallback>& callback) {
  debug::DurationTracker tracker(debug::AnchorType::kRouterInitialize, "Initialize");
  HAL_LOG(INFO) << __func__ << ": Initializing Bluetooth HCI Router.";
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  callback_ = callback;
  return InitializeModulesLocked();
}

bool HciRouterImpl::InitializeModulesLocked() {
  switch (state_.GetState()) {
    case HalState::kShutdown: {
      if (transport_lost_) {
        // Its reader has ended; close the UART before opening it again.
        TransportInterface::CleanupTransport();
        transport_lost_ = false;
      }
      UpdateHalState(HalState::kInit);
      {
        std::lock_guard<std::mutex> tx_lock(tx_mutex_);
        tx_handler_ = std::make_unique<TxHandler>();
      }
      HAL_LOG(INFO) << __func__ << ": Initializing Bluetooth transport.";
      TransportInterface* transport = TransportInterface::GetTransport();
      if (transport == nullptr || !transport->Initialize(this)) {
        LOG(ERROR) << __func__ << ": Failed to initialize transport!";
        Close();
        return false;
      }
      transport_open_ = true;
      LOG(INFO) << __func__ << ": Start downloading Bluetooth firmware.";
      AsyncChipProvisioner::PostInitialize([this](HalState state) { UpdateHalState(state); });
      AsyncChipProvisioner::PostDownloadFirmware();
      return true;
    }
    case HalState::kRunning:
      LOG(WARNING) << __func__ << ": HciRouter has already initialized!";
      return false;
    case HalState::kBtChipReady:
      if (IsAcceleratedBtOn()) {
        AsyncChipProvisioner::PostResetFirmware();
        return true;
      }
      [[fallthrough]];
    default:
      LOG(WARNING) << __func__ << ": HciRouter is initializing!";
      return true;
  }
}

void HciRouterImpl::Close() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_.GetState() == HalState::kRunning && IsAcceleratedBtOn()) {
      AsyncChipProvisioner::PostResetFirmware();
      return;
    }
  }
  Cleanup();
}

void HciRouterImpl::Cleanup() {
  HAL_LOG(INFO) << __func__ << ": Shutting down the HciRouter";
  transport_open_ = false;
  // A bring-up still running would go on towards a closed transport and move
  // the state on from Shutdown: stop it and wait for it first, without the
  // router lock (the provisioner's state reports take it).
  AsyncChipProvisioner::CancelAndWait();
  std::unique_ptr<TxHandler> handler;
  {
    std::lock_guard<std::mutex> tx_lock(tx_mutex_);
    handler = std::move(tx_handler_);
  }
  // Outside the router lock: a reader holding it may be waiting on the
  // worker, and gets "no callback" when its task is dropped.
  handler.reset();
  thread::ThreadHandler::Cleanup();
  TransportInterface::CleanupTransport();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  transport_lost_ = false;
  UpdateHalState(HalState::kShutdown);
  callback_.reset();
}

bool HciRouterImpl::PostTask(TxTask task) {
  std::lock_guard<std::mutex> tx_lock(tx_mutex_);
  if (!tx_handler_) return false;
  tx_handler_->Post(std::move(task));
  return true;
}

bool HciRouterImpl::Send(const HalPacket& packet) {
  HalPacket copy = packet;
  copy.SetDirection(PacketDirection::kHostToController);
  if (copy.GetType() == static_cast<uint8_t>(HciPacketType::kCommand)) {
    return QueueCommand(std::move(copy), [this](const HalPacket& event) {
      // Runs on the reading thread with the router lock held.
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (callback_) callback_->OnCommandCallback(event);
    });
  }
  PostTask(TxTask(TxTask::Type::kSendToTransport, std::move(copy)));
  return true;
}

bool HciRouterImpl::SendCommand(const HalPacket& packet,
                                const std::function<void(const HalPacket&)>& on_complete) {
  HalPacket copy = packet;
  copy.SetDirection(PacketDirection::kHostToController);
  return QueueCommand(std::move(copy), on_complete);
}

// The one copy of the command made by the caller moves on into the task.
bool HciRouterImpl::QueueCommand(HalPacket command,
                                 const std::function<void(const HalPacket&)>& on_complete) {
  if (command.size() >= 3 && command.GetCommandOpcode() == kNoAckOpcode) {
    PostTask(TxTask(TxTask::Type::kSendToTransport, std::move(command)));
    return true;
  }
  PostTask(TxTask(TxTask::Type::kSendOrQueueCommand, std::move(command),
                  std::make_shared<std::function<void(const HalPacket&)>>(on_complete)));
  return true;
}

bool HciRouterImpl::SendCommandNoAck(const HalPacket& packet) {
  HalPacket copy = packet;
  copy.SetDirection(PacketDirection::kHostToController);
  PostTask(TxTask(TxTask::Type::kSendToTransport, std::move(copy)));
  return true;
}

HalState HciRouterImpl::GetHalState() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return state_.GetState();
}

void HciRouterImpl::UpdateHalState(HalState new_state) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const HalState old_state = state_.GetState();
  state_.ChangeState(new_state);  // ends the process on an illegal change
  UpdateSnoopRecording(new_state, old_state);
  InitializeThreadHandler(new_state, old_state);

  const bool move_to_running =
      new_state == HalState::kBtChipReady && old_state == HalState::kFirmwareReady && callback_;
  if (callback_) callback_->OnHalStateChanged(new_state, old_state);
  HciRouterClientAgent::GetAgent().NotifyHalStateChange(new_state, old_state);
  TransportInterface::NotifyHalStateChange(new_state);
  if (move_to_running) UpdateHalState(HalState::kRunning);
}

void HciRouterImpl::SendPacketToStack(const HalPacket& packet) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  HandleReceivedPacketLocked(packet);
}

void HciRouterImpl::OnTransportClosed() {
  LOG(INFO) << "OnTransportClosed" << ": Current transport is closed.";
  {
    // Under the lock: a loss reported while the transport starts waits for it.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!transport_open_) return;
  }
  // A bring-up still running would go on towards the lost transport and move
  // the state on from Shutdown: stop it first, without the router lock (the
  // provisioner's state reports take it).
  AsyncChipProvisioner::CancelAndWait();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (transport_open_.exchange(false)) HandleTransportLostLocked();
}

void HciRouterImpl::HandleTransportLostLocked() {
  LOG(ERROR) << __func__ << ": Transport closed while in use, shutting down.";
  transport_lost_ = true;
  // Nothing can answer an outstanding command: drop the queue and its vote.
  // The TX worker never waits for the router lock, so joining it here is safe.
  std::unique_ptr<TxHandler> handler;
  {
    std::lock_guard<std::mutex> tx_lock(tx_mutex_);
    handler = std::move(tx_handler_);
  }
  handler.reset();
  if (state_.GetState() == HalState::kShutdown) return;
  if (state_.GetState() == HalState::kRunning && callback_) {
    // A stack past initialization learns of the loss as a controller failure.
    HalPacket event{static_cast<uint8_t>(HciPacketType::kEvent), kHardwareErrorEventCode, 0x01,
                    kTransportLostHardwareCode};
    event.SetDirection(PacketDirection::kControllerToHost);
    callback_->OnPacketCallback(event);
  }
  UpdateHalState(HalState::kShutdown);
}

void HciRouterImpl::OnTransportPacketReady(const HalPacket& packet) {
  util::power::Wakelock::GetWakelock().Acquire(WakeSource::kRx);
  {
    debug::DurationTracker tracker(debug::AnchorType::kRouterPacketReady,
                                   "OnTransportPacketReady");
    HAL_LOG(VERBOSE) << "OnTransportPacketReady" << ": " << packet.ToString(kLoggedPacketBytes);
    HalPacket copy = packet;
    copy.SetDirection(PacketDirection::kControllerToHost);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_.GetState() == HalState::kShutdown) {
      LOG(WARNING) << "OnTransportPacketReady" << ": Hal is not ready to receive packets.";
    } else {
      debug::VndSnoopLogger::GetLogger().Capture(copy, debug::VndSnoopLogger::Direction::kIncoming);
      HandleReceivedPacketLocked(copy);
    }
  }
  ++received_packets_;
  util::power::Wakelock::GetWakelock().Release(WakeSource::kRx);
}

void HciRouterImpl::HandleReceivedPacketLocked(const HalPacket& packet) {
  const uint8_t code = packet.GetEventCode();
  // In local loopback a Loopback Command event carrying the command in
  // flight stands for its completion (checked on the TX worker).
  const bool completes_command = (code == kCommandCompleteEventCode && packet.size() >= 7) ||
                                 (code == kCommandStatusEventCode && packet.size() >= 4) ||
                                 (code == kLoopbackCommandEventCode && packet.size() >= 5);
  if (!completes_command) {
    if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) !=
            MonitorMode::kIntercept &&
        callback_) {
      callback_->OnPacketCallback(packet);
    }
    return;
  }

  // Waits behind every task already queued on the TX worker.
  auto reply = std::make_shared<CallbackReply>();
  CommandCallback on_complete;
  if (PostTask(TxTask(TxTask::Type::kGetCommandCallback, packet, nullptr, reply))) {
    on_complete = reply->Wait();
  }
  if (!on_complete || !*on_complete) {
    LOG(ERROR) << __func__ << ": Command callback is null!";
    if (callback_) callback_->OnPacketCallback(packet);
    return;
  }
  if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) !=
      MonitorMode::kIntercept) {
    (*on_complete)(packet);
  }
  PostTask(TxTask(TxTask::Type::kOnCommandCallbackCompleted));
}

}  // namespace bluetooth_hal::hci
