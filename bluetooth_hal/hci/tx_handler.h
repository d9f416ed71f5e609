#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::hci {

using CommandCallback = std::shared_ptr<std::function<void(const HalPacket&)>>;

// One-shot hand-back of a command callback from the TX worker to a waiting
// thread. A task dropped before it ran hands back no callback.
class CallbackReply {
 public:
  void Fulfil(CommandCallback callback);
  bool IsFulfilled();
  CommandCallback Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> done_{false};  // set under the mutex
  CommandCallback callback_ GUARDED_BY(mutex_);
};

struct TxTask {
  enum class Type : int32_t {
    kSendOrQueueCommand = 1,
    kGetCommandCallback = 2,
    kOnCommandCallbackCompleted = 3,
    kSendToTransport = 4,
  };

  TxTask() = default;
  TxTask(Type type, HalPacket packet = {}, CommandCallback callback = nullptr,
         std::shared_ptr<CallbackReply> reply = nullptr)
      : type(type), packet(std::move(packet)), callback(std::move(callback)),
        reply(std::move(reply)) {}
  TxTask(TxTask&&) = default;
  TxTask& operator=(TxTask&&) = default;
  ~TxTask() {
    // Never leave a waiter behind, even when the worker drops this task.
    if (reply && !reply->IsFulfilled()) reply->Fulfil(nullptr);
  }

  std::string ToString() const;

  Type type = Type::kSendToTransport;
  HalPacket packet;
  CommandCallback callback;
  std::shared_ptr<CallbackReply> reply;
};

// Serialises every write towards the transport on one worker and keeps at
// most one command outstanding at the controller: the front of the command
// queue is in flight until its OnCommandCallbackCompleted task. Post() is
// thread-safe; everything else runs on the worker. Destruction stops the
// worker and drops queued tasks and commands.
class TxHandler {
 public:
  TxHandler();
  ~TxHandler();
  TxHandler(const TxHandler&) = delete;
  TxHandler& operator=(const TxHandler&) = delete;

  void Post(TxTask task);

 private:
  void TxTaskDispatcher(TxTask task);
  void SendToTransport(const HalPacket& packet);

  std::mutex mutex_;
  int32_t pending_tasks_ GUARDED_BY(mutex_) = 0;
  std::deque<std::pair<HalPacket, CommandCallback>> command_queue_;  // worker only
  std::unique_ptr<util::Worker<TxTask>> worker_;
};

}  // namespace bluetooth_hal::hci
