// Runs posted TxTasks on one worker thread, which writes packets to the transport and keeps one
// queued command in flight at a time. A command is written at once if command_queue_ was empty and
// waits otherwise. Its completion takes two tasks: kGetCommandCallback hands back the callback of
// the front entry, and kOnCommandCallbackCompleted later removes that entry and sends the next.
// Wakelock votes follow the work: kRouterTask while tasks are pending, kHciBusy while the command
// queue holds entries and kTx during a write.
#define LOG_TAG "bluetooth_hal.hci_router"

#include "bluetooth_hal/hci/tx_handler.h"

#include <android-base/logging.h>

#include <algorithm>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hci/hci_router_client_agent.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::hci {
namespace {

using util::power::WakeSource;

constexpr size_t kTxQueueSize = 10;

util::power::Wakelock& Wakelock() { return util::power::Wakelock::GetWakelock(); }

// The opcode an event completes: that of a Command Complete / Command Status,
// or of the command a Loopback Command event returns.
uint16_t CompletedOpcode(const HalPacket& event) {
  // The type, event code and length take bytes 0 to 2, so the returned opcode is in bytes 3 and 4,
  // low byte first: 03 0c gives 0x0c03. The size check keeps both reads inside the packet.
  if (event.GetEventCode() == kLoopbackCommandEventCode && event.size() >= 5) {
    return static_cast<uint16_t>(event[3] | (event[4] << 8));
  }
  return event.GetCommandOpcodeFromGeneratedEvent();
}

// Whether `event` completes `command`. A Loopback Command event must carry the
// command itself (its first bytes, when the controller cut a long one short).
bool Completes(const HalPacket& event, const HalPacket& command) {
  if (command.GetCommandOpcode() != CompletedOpcode(event)) return false;
  if (event.GetEventCode() != kLoopbackCommandEventCode) return true;
  // The event has 3 bytes before the returned command, and the command has a type byte that is not
  // returned. For 01 01 10 00 the event holds 6 bytes, so 3 are compared with 3. The length test
  // comes first because std::equal would otherwise read past the end of the command.
  const size_t length = event.size() - 3;
  return length <= command.size() - 1 &&
         std::equal(event.begin() + 3, event.end(), command.begin() + 1);
}

}  // namespace

// The waiter is woken after the lock is released, so it does not wake only
// to wait for the lock; both sides hold the reply, so it outlives the
// notification.
void CallbackReply::Fulfil(CommandCallback callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first answer wins, so the fallback in the TxTask destructor cannot overwrite a callback
    // already handed over.
    if (done_) return;
    callback_ = std::move(callback);
    done_ = true;
  }
  cv_.notify_all();
}

// Reads the atomic without the lock. A stale false is harmless, as Fulfil checks again under the
// mutex.
bool CallbackReply::IsFulfilled() { return done_; }

CommandCallback CallbackReply::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and a Fulfil that ran before the wait began.
  cv_.wait(lock, [this] { return done_.load(); });
  return callback_;
}

std::string TxTask::ToString() const {
  switch (type) {
    case Type::kSendOrQueueCommand:
      return "SendOrQueueCommand";
    case Type::kGetCommandCallback:
      return "GetCommandCallback";
    case Type::kOnCommandCallbackCompleted:
      return "OnCommandCallbackCompleted";
    case Type::kSendToTransport:
      return "SendToTransport";
  }
  return "UnknownType(" + std::to_string(static_cast<int32_t>(type)) + ")";
}

// worker_ is the last member declared, so the mutex, the counter and the command queue exist
// before its thread can run a task.
TxHandler::TxHandler()
    : worker_(std::make_unique<util::Worker<TxTask>>(
          [this](TxTask task) { TxTaskDispatcher(std::move(task)); }, kTxQueueSize)) {}

TxHandler::~TxHandler() {
  // Stop first: a running task could vote again after the unvotes below.
  worker_.reset();
  Wakelock().Release(WakeSource::kHciBusy);
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_tasks_ > 0) {
    // Dropped tasks never finished: their RouterTask vote must not outlive us.
    pending_tasks_ = 0;
    Wakelock().Release(WakeSource::kRouterTask);
  }
}

void TxHandler::Post(TxTask task) {
  HAL_LOG(VERBOSE) << __func__ << ": TxHandler: posting TxTask type:" << task.ToString();
  {
    // The task is counted before it is posted, because the worker may finish it at once and its
    // decrement must find it in the count. The first pending task takes the vote.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_tasks_++ == 0) Wakelock().Acquire(WakeSource::kRouterTask);
  }
  worker_->Post(std::move(task));
}

void TxHandler::TxTaskDispatcher(TxTask task) {
  {
    debug::DurationTracker tracker(debug::AnchorType::kTxTask, "TxTaskDispatcher");
    HAL_LOG(VERBOSE) << __func__ << ": TxHandler: dispatching TxTask type:" << task.ToString();
    switch (task.type) {
      case TxTask::Type::kSendOrQueueCommand: {
        // Read before the command is added, since the queue also holds the command in flight and
        // would not be empty afterwards.
        const bool idle = command_queue_.empty();
        command_queue_.emplace_back(task.packet, task.callback);
        if (idle) {
          Wakelock().Acquire(WakeSource::kHciBusy);
          SendToTransport(task.packet);
        } else {
          HAL_LOG(INFO) << __func__ << ": command queued: " << task.packet.ToString(kLoggedPacketBytes);
        }
        break;
      }
      case TxTask::Type::kGetCommandCallback: {
        const uint16_t opcode = CompletedOpcode(task.packet);
        if (command_queue_.empty() || !Completes(task.packet, command_queue_.front().first)) {
          LOG(ERROR) << __func__
                     << ": Unexpected command complete or command status event! opcode="
                     << opcode;
          // A null callback tells the waiting thread that nobody is waiting for this event. The
          // queue is left as it was, so a stray event releases nothing.
          if (task.reply) task.reply->Fulfil(nullptr);
        } else if (task.reply) {
          // The entry stays at the front, so the next command is held until the
          // kOnCommandCallbackCompleted task.
          task.reply->Fulfil(command_queue_.front().second);
        }
        break;
      }
      case TxTask::Type::kOnCommandCallbackCompleted:
        if (command_queue_.empty()) {
          LOG(ERROR) << __func__ << ": Unexpected callback completed! "
                     << "No command callback found in queue.";
          break;
        }
        command_queue_.pop_front();
        if (command_queue_.empty()) {
          // The vote is kept while further commands wait, so it spans a whole run of queued
          // commands.
          Wakelock().Release(WakeSource::kHciBusy);
        } else {
          const HalPacket next = command_queue_.front().first;
          SendToTransport(next);
        }
        break;
      case TxTask::Type::kSendToTransport:
        // Bypasses the command queue, so this packet neither waits for a completion nor counts as
        // outstanding.
        SendToTransport(task.packet);
        break;
      default:
        HAL_LOG(ERROR) << __func__ << ": Unknown TxTask type:" << task.ToString();
        break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The vote is dropped and taken again if tasks remain, under the lock Post uses, so no post can
  // slip in between. With 2 pending the count falls to 1 and the vote is retaken; with 1 it falls
  // to 0 and the vote stays released.
  Wakelock().Release(WakeSource::kRouterTask);
  if (pending_tasks_ > 0) --pending_tasks_;
  if (pending_tasks_ > 0) Wakelock().Acquire(WakeSource::kRouterTask);
}

void TxHandler::SendToTransport(const HalPacket& packet) {
  Wakelock().Acquire(WakeSource::kTx);
  HAL_LOG(VERBOSE) << __func__ << ": " << packet.ToString(kLoggedPacketBytes);
  transport::TransportInterface* transport = transport::TransportInterface::GetTransport();
  if (transport == nullptr || !transport->IsTransportActive()) {
    HAL_LOG(ERROR) << __func__ << ": Transport not active! packet: " << packet.ToString(kLoggedPacketBytes);
    Wakelock().Release(WakeSource::kTx);
    return;
  }
  // Captured before clients see the packet, so the snoop log also holds packets that a client then
  // intercepts.
  debug::VndSnoopLogger::GetLogger().Capture(packet, debug::VndSnoopLogger::Direction::kOutgoing);
  // Clients are called on the TX worker, so a slow callback delays the writes behind it.
  if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) ==
      MonitorMode::kIntercept) {
    HAL_LOG(DEBUG) << __func__ << ": packet intercepted by a client, " << packet.ToString(kLoggedPacketBytes);
  } else {
    transport->Send(packet);
  }
  Wakelock().Release(WakeSource::kTx);
}

}  // namespace bluetooth_hal::hci
