// Carries HCI packets and control requests to the co-processor and hands received packets back
// through callbacks. Senders hold transport_mutex_ shared while they use the installed transport;
// code that installs, removes or restores one takes it exclusively. OnRx queues payloads on the
// transport's RX thread and RxLoop delivers them on another. When the co-processor goes away,
// OnHalt starts a task that builds a new transport, restores the UART and replays the HCI packets
// held back meanwhile; after other halts the transport is rebuilt in place. Locks nest in the
// order transport_mutex_, pending_mutex_, tasks_mutex_.
#define LOG_TAG "bthal.ykw_ap_transport_helper"

#include "bthal/hci/ykw_ap_transport_helper.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <pthread.h>
#include <sched.h>

#include <cstring>
#include <ctime>
#include <sstream>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bthal/bluetooth_hal/transport/ykw/bt_message_helper.h"

namespace android::hardware::bluetooth::hci {
namespace {

using android::base::StringPrintf;
using pw::Status;
namespace fbs = bt::fbs::helper;

constexpr char kControlChannel[] = "chre_bt_offload_ctl";
constexpr char kTxRing[] = "chre_bt_offload_data_tx";
constexpr char kRxRing[] = "chre_bt_offload_data_rx";
constexpr char kDisableAcceleratedOn[] = "persist.bluetooth.disable.accelerate.bt.on";
constexpr int kRxLoopPriority = 10;
constexpr int kRestoreAttempts = 3;

// Starts a message with its kind as four little-endian bytes, whatever the host's byte order: 39
// becomes 27 00 00 00. `reserve` is the size of what the caller will append, so the buffer is
// allocated once.
YkwApTransportHelper::Bytes WithKind(uint32_t kind, size_t reserve) {
  YkwApTransportHelper::Bytes bytes;
  bytes.reserve(4 + reserve);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(kind >> (8 * i)));
  return bytes;
}

// [u32 39][the finished buffer]
YkwApTransportHelper::Bytes ControlPayload(const flatbuffers::FlatBufferBuilder& builder) {
  YkwApTransportHelper::Bytes payload = WithKind(fbs::kControlMessageKind, builder.GetSize());
  payload.insert(payload.end(), builder.GetBufferPointer(),
                 builder.GetBufferPointer() + builder.GetSize());
  return payload;
}

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += StringPrintf("%02x ", byte);
  return text;
}

}  // namespace

// The instance is never deleted, so the destructor and its joins do not run at process exit.
YkwApTransportHelper& YkwApTransportHelper::Get() {
  static YkwApTransportHelper* const kHelper = new YkwApTransportHelper();
  return *kHelper;
}

YkwApTransportHelper::YkwApTransportHelper() : YkwApTransportHelper(Timing{}) {}

YkwApTransportHelper::YkwApTransportHelper(Timing timing) : timing_(timing) {}

YkwApTransportHelper::~YkwApTransportHelper() {
  DeinitializeCallback();
  // A task may install a transport or start another task (a restore its
  // replay): drop the transport and join until no task is left.
  for (;;) {
    Deinitialize();
    std::vector<std::thread> tasks;
    {
      std::lock_guard<std::mutex> lock(tasks_mutex_);
      // The threads are swapped out and joined without tasks_mutex_, because a running task may
      // call StartTask, which takes it.
      tasks.swap(tasks_);
    }
    if (tasks.empty()) break;
    for (auto& task : tasks) task.join();
  }
}

void YkwApTransportHelper::SetRegOnCoordinator(RegOnCoordinator coordinator) {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  reg_on_ = std::move(coordinator);
}

void YkwApTransportHelper::SetErrorReporter(ErrorReporter reporter) {
  std::lock_guard<std::mutex> lock(hooks_mutex_);
  reporter_ = std::move(reporter);
}

// Copies the reporter under hooks_mutex_ and calls it unlocked, so a reporter may itself call
// SetErrorReporter. A reporter that is set replaces the debug centre rather than adding to it.
void YkwApTransportHelper::Report(uint8_t code, const std::string& text) {
  ErrorReporter reporter;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    reporter = reporter_;
  }
  if (reporter) {
    reporter(code, text);
    return;
  }
  // The framework's debug centre (only the framework runs in this build).
  bluetooth_hal::debug::DebugCentral::Get().ReportBqrError(
      static_cast<bluetooth_hal::debug::BqrErrorCode>(code), text);
}

// Finished threads stay in the list until the destructor joins them. Callers may hold
// transport_mutex_ or pending_mutex_, so nothing may take those while holding tasks_mutex_.
void YkwApTransportHelper::StartTask(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(tasks_mutex_);
  tasks_.emplace_back(std::move(task));
}

// The helper is the callback object, so OnRx and OnHalt can run before the new transport has been
// installed.
std::unique_ptr<YkwApTransportHelper::Transport> YkwApTransportHelper::NewTransport() {
  return std::make_unique<Transport>(kControlChannel, kTxRing, kRxRing, *this, "BT");
}

// True while a transport is installed or a preparation is on record, running or done. A successful
// preparation stays on record until it is replaced or Deinitialize clears it; a failed one is
// removed.
bool YkwApTransportHelper::IsTransportDead() {
  std::shared_lock lock(transport_mutex_);
  return transport_ != nullptr || preparation_.valid();
}

// Prepares on the calling thread. A caller that finds a preparation running waits for its result
// instead of starting a second; a transport that is already installed is torn down and rebuilt.
bool YkwApTransportHelper::PrepareTransport() {
  std::unique_lock lock(transport_mutex_);
  if (preparation_.valid() && transport_ == nullptr &&
      preparation_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // The future is copied and the lock released before the wait, because the running preparation
    // needs the exclusive lock to install its transport.
    std::shared_future<bool> running = preparation_;
    lock.unlock();
    return running.get();
  }
  // An empty transport_ together with an unfulfilled future marks a preparation as running, so
  // both are set under one lock.
  std::unique_ptr<Transport> old = std::move(transport_);
  std::promise<bool> promise;
  preparation_ = promise.get_future().share();
  lock.unlock();
  old.reset();  // outside the lock: its RX thread may be in OnHalt
  const bool result = PrepareTransportInternal(false);
  promise.set_value(result);
  if (!result) {
    std::unique_lock relock(transport_mutex_);
    preparation_ = {};
  }
  return result;
}

void YkwApTransportHelper::PrepareTransportAsync() {
  std::unique_lock lock(transport_mutex_);
  PrepareTransportAsyncLocked();
}

// The caller must hold transport_mutex_ exclusively. Nothing happens if a preparation is running,
// so a halt of a transport that is still being set up does not start another.
void YkwApTransportHelper::PrepareTransportAsyncLocked() {
  if (preparation_.valid() && transport_ == nullptr &&
      preparation_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  // When OnHalt calls this, it runs on the old transport's own RX thread, which cannot join
  // itself, so the task takes the transport over and destroys it. Shared pointers are needed
  // because std::function must be copyable, while unique_ptr and promise can only be moved.
  std::shared_ptr<Transport> old(std::move(transport_));
  auto promise = std::make_shared<std::promise<bool>>();
  preparation_ = promise->get_future().share();
  StartTask([this, old = std::move(old), promise]() mutable {
    old.reset();
    const bool result = PrepareTransportInternal(true);
    promise->set_value(result);
    if (!result) {
      std::unique_lock lock(transport_mutex_);
      preparation_ = {};
    }
  });
}

// With transactions, the status covers the co-processor's answer within the timeout; without them,
// success means only that the write was accepted. Transact must not run on the transport's RX
// thread, so this must not either.
pw::Status YkwApTransportHelper::SendPayload(Transport& transport, const Bytes& payload) {
  const Transport::Spans spans = {std::span<const uint8_t>(payload)};
  if (transport.SupportsFeature(Transport::kFeatureTransactions))
    return transport.Transact(spans, timing_.transact_timeout).status;
  return transport.Write(spans, false).status;
}

// Builds and configures a transport before installing it, so no other sender can get ahead of the
// NotifyConfig or RestoreUart step. Call it without transport_mutex_, which it takes at the end.
// `after_reset` selects RestoreUart and permits a replay.
bool YkwApTransportHelper::PrepareTransportInternal(bool after_reset) {
  auto& config = bluetooth_hal::config::HalConfigLoader::GetLoader();
  // Only the framework runs in this build: the UKT passes HCI through.
  const bool passthrough = true;
  const bool snoop_full = config.IsBtSnoopLogFullModeOn();
  LOG(INFO) << StringPrintf("%s: UKT passthrough %s", "PrepareTransportInternal",
                            passthrough ? "enabled" : "disabled");
  std::unique_ptr<Transport> transport;
  int attempt = 1;
  for (; attempt <= timing_.attempts; ++attempt) {
    transport = NewTransport();
    if (transport->WaitForReady(timing_.ready_timeout) == Status::kOk) break;
    std::this_thread::sleep_for(timing_.retry_delay);
    // A null pointer after the loop means that no attempt succeeded. With 2 attempts that both
    // fail, `attempt` ends at 3 and the pointer is null.
    transport.reset();
  }
  if (transport == nullptr) {
    LOG(ERROR) << StringPrintf("%s: Failed to initialize YKW transport.",
                               "PrepareTransportInternal");
    if (passthrough) {
      android::base::SetProperty(kDisableAcceleratedOn, "true");
      Report(kChreYkwTransportPrepareError, "Prepare CHRE YKW transport failed!");
    }
    return false;
  }
  LOG(INFO) << StringPrintf("Successfully initialized transport for BT offload on attempt %d.",
                            attempt);
  android::base::SetProperty(kDisableAcceleratedOn, "false");

  if (!(after_reset && passthrough)) {
    flatbuffers::FlatBufferBuilder builder;
    fbs::EncodeNotifyConfig(builder, passthrough, snoop_full);
    const Bytes payload = ControlPayload(builder);
    const Status status = SendPayload(*transport, payload);
    if (status != Status::kOk) {
      LOG(ERROR) << StringPrintf("%s: Failed to transact with %d.", "NotifyConfigInternal",
                                 static_cast<int>(status));
    }
  } else {
    LOG(INFO) << "PrepareTransportAsync: reconfigure CHRE BT controller after UKT reset";
    if (!RestoreUart(*transport)) {
      const std::string text =
          "PrepareTransportAsync: CHRE BT UART not safe to restore ... exiting";
      LOG(ERROR) << text;
      bt_helper::FullBtReset(kChreYkwOnHaltUktCrash, text,
                             [this](uint8_t code, const std::string& t) { Report(code, t); });
      return false;
    }
  }

  std::unique_ptr<Transport> old;
  {
    std::unique_lock lock(transport_mutex_);
    in_flight_ = 0;
    old = std::move(transport_);
    transport_ = std::move(transport);
    if (after_reset && passthrough) {
      std::lock_guard<std::mutex> pending_lock(pending_mutex_);
      // Senders queue under the shared lock, so this check under the exclusive one sees every
      // packet held back so far, and later senders find the new transport. The replay needs the
      // shared lock and so waits until this scope ends.
      if (!pending_.empty()) StartTask([this] { ReplayPending(); });
    }
  }
  return true;
}

// Returns true only if the co-processor calls the UART recoverable. An uninitialized UART is asked
// again after a delay, up to three requests in all; any other state or a failed transaction ends
// the attempt at once. Transactions are required because the state arrives in the response.
bool YkwApTransportHelper::RestoreUart(Transport& transport) {
  if (!transport.SupportsFeature(Transport::kFeatureTransactions)) {
    LOG(ERROR) << StringPrintf("%s: transport does not support transact.", "RestoreUart");
    return false;
  }
  flatbuffers::FlatBufferBuilder builder;
  fbs::EncodeRestoreUart(builder);
  const Bytes payload = ControlPayload(builder);
  for (int attempt = 1; attempt <= kRestoreAttempts; ++attempt) {
    const auto result = transport.Transact({std::span<const uint8_t>(payload)},
                                           timing_.transact_timeout);
    if (result.status != Status::kOk) {
      LOG(ERROR) << StringPrintf("%s: Failed to write to transport.", "RestoreUart");
      return false;
    }
    bt_helper::UpdateTransportSuccessTime();
    const bt::fbs::RestoreState state =
        fbs::DecodeRestoreUartResp(result.response.data(), result.response.size());
    LOG(INFO) << "RestoreUart" << ": restoreState = " << fbs::RestoreStateName(state);
    if (state == bt::fbs::RestoreState_kRecoverable) return true;
    if (state != bt::fbs::RestoreState_kUninitialized) return false;
    if (attempt < kRestoreAttempts) std::this_thread::sleep_for(timing_.restore_retry_delay);
  }
  return false;
}

// Sends held-back packets oldest first. The shared lock is kept throughout, so the transport
// cannot be swapped between two packets, while pending_mutex_ is free during each send so that
// other threads can still queue.
void YkwApTransportHelper::ReplayPending() {
  std::shared_lock lock(transport_mutex_);
  while (transport_ != nullptr) {
    Pending next;
    {
      std::lock_guard<std::mutex> pending_lock(pending_mutex_);
      if (pending_.empty()) return;
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    if (SendPayload(*transport_, next.message) != Status::kOk) {
      std::lock_guard<std::mutex> pending_lock(pending_mutex_);
      pending_.clear();
      return;
    }
  }
}

void YkwApTransportHelper::QueuePending(Bytes message, bool command) {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  pending_.push_back({std::move(message), command});
}

// Sends under the shared lock, so the transport cannot be removed before the send returns. Unlike
// SendHci it never queues: without a transport, or on any error, it returns false and the caller
// has to ask again. `build` runs with the lock held and must not call methods that take it.
bool YkwApTransportHelper::ControlRequest(
    const char* name, const std::function<void(flatbuffers::FlatBufferBuilder&)>& build,
    bool update_success_time, bool not_ready_with_stop) {
  std::shared_lock lock(transport_mutex_);
  if (transport_ == nullptr) {
    LOG(ERROR) << StringPrintf(not_ready_with_stop ? "%s: transport not ready."
                                                   : "%s: transport not ready",
                               name);
    return false;
  }
  flatbuffers::FlatBufferBuilder builder;
  build(builder);
  const Bytes payload = ControlPayload(builder);
  ++in_flight_;
  const Status status = SendPayload(*transport_, payload);
  --in_flight_;
  if (status != Status::kOk) {
    LOG(ERROR) << StringPrintf("%s: Failed to transact with %d.", name, static_cast<int>(status));
    return false;
  }
  if (update_success_time) bt_helper::UpdateTransportSuccessTime();
  return true;
}

// The coordinator hears 5 and then 6 around a power-on, 3 and then 4 around a power-off. The
// second signal is sent even if the request failed, but the settling delay follows only a
// successful power-on.
bool YkwApTransportHelper::PowerControl(bool on, bool power_by_coprocessor) {
  RegOnCoordinator coordinator;
  {
    std::lock_guard<std::mutex> lock(hooks_mutex_);
    coordinator = reg_on_;
  }
  if (coordinator) coordinator(on ? 5 : 3);
  const bool ok = ControlRequest(
      "PowerControl",
      [&](flatbuffers::FlatBufferBuilder& b) { fbs::EncodeSetPower(b, on, power_by_coprocessor); },
      true);
  if (coordinator) coordinator(on ? 6 : 4);
  if (ok && on) std::this_thread::sleep_for(timing_.power_on_settle);
  return ok;
}

bool YkwApTransportHelper::UserialOpen(bool open) {
  std::shared_lock lock(transport_mutex_);
  if (transport_ == nullptr) {
    LOG(ERROR) << StringPrintf("%s: transport not ready", "UserialOpen");
    return false;
  }
  // No message is sent; this flag is all that opening or closing changes.
  userial_ready_ = open;
  return true;
}

bool YkwApTransportHelper::LpmEnable(bool enable) {
  const bool ok = ControlRequest(
      "LpmEnable",
      [&](flatbuffers::FlatBufferBuilder& b) { fbs::EncodeSetLowPowerMode(b, enable, 1); }, true);
  // After a failed request the flag keeps its previous value.
  if (ok) lpm_running_ = enable;
  return ok;
}

// 6000000 is the one rate changed on the way, to 6144000 with class 2; the other listed rates pass
// unchanged with class 1. For an unlisted rate, such as 12345, nothing is sent.
void YkwApTransportHelper::BaudrateChange(uint32_t rate) {
  uint32_t sent_rate = rate;
  uint8_t rate_class = 1;
  switch (rate) {
    case 115200:
    case 3000000:
    case 4000000:
    case 9600000:
      break;
    case 6000000:
      sent_rate = 6144000;
      rate_class = 2;
      break;
    default:
      LOG(INFO) << "BaudrateChange" << ": Baud rate (" << rate << ") unsupported";
      return;
  }
  ControlRequest(
      "BaudrateChange",
      [&](flatbuffers::FlatBufferBuilder& b) { fbs::EncodeSetBaudRate(b, sent_rate, rate_class); },
      true);
}

void YkwApTransportHelper::NotifyConfig(bool passthrough, bool snoop_full) {
  ControlRequest(
      "NotifyConfig",
      [&](flatbuffers::FlatBufferBuilder& b) { fbs::EncodeNotifyConfig(b, passthrough, snoop_full); },
      true);
}

bool YkwApTransportHelper::GetChreDebugDump() {
  LOG(INFO) << "GetChreDebugDump" << "Getting transport state dump";
  {
    // This lock must be released before ControlRequest takes it again: a second shared lock on one
    // thread can deadlock when a writer is waiting in between.
    std::shared_lock lock(transport_mutex_);
    if (transport_ != nullptr) {
      std::ostringstream text;
      transport_->Dump(text);
      LOG(INFO) << text.str();
    }
  }
  const bool ok = ControlRequest(
      "GetChreDebugDump", [](flatbuffers::FlatBufferBuilder& b) { fbs::EncodeGetDebugDump(b); },
      true);
  if (ok) LOG(INFO) << "GetChreDebugDump" << " send OzfMsgReqType_BT_DEBUG_DUMP msg Done";
  return ok;
}

bool YkwApTransportHelper::IsUserialReady() { return userial_ready_; }

bool YkwApTransportHelper::IsLpmRunning() { return lpm_running_; }

// Returns `length` if the packet was sent or held back for a replay, and 0 after any other error.
// A command 03 0c 00 of type 1 travels as 08 00 00 00 01 01 03 0c 00.
size_t YkwApTransportHelper::SendHci(uint8_t type, const uint8_t* data, size_t length,
                                     bool command) {
  Bytes message = WithKind(fbs::kHciPacketKind, 2 + length);
  message.push_back(command ? 1 : 0);
  message.push_back(type);
  if (length > 0) message.insert(message.end(), data, data + length);

  std::shared_lock lock(transport_mutex_);
  if (transport_ == nullptr) {
    LOG(INFO) << "transport pending after UKT crash, adding request to queue";
    QueuePending(std::move(message), command);
    return length;
  }
  ++in_flight_;
  const Status status = SendPayload(*transport_, message);
  --in_flight_;
  if (status == Status::kOk) return length;
  // The shared lock is still held, so OnHalt cannot take the transport away until the packet is
  // queued, and the installation that follows will find it.
  if (status == Status::kNotFound) {
    LOG(WARNING) << "UKT crashed, adding request to queue";
    QueuePending(std::move(message), command);
    return length;
  }
  LOG(ERROR) << StringPrintf("%s: Failed to write to transport with %d.", "SendHci",
                             static_cast<int>(status));
  return 0;
}

size_t YkwApTransportHelper::SendHciBatch(const uint8_t* data, size_t length, bool sender_flag) {
  const bool ok = ControlRequest(
      "SendHciBatch",
      [&](flatbuffers::FlatBufferBuilder& b) {
        fbs::EncodeBatchedHciCommands(b, data, length, sender_flag);
      },
      false, /*not_ready_with_stop=*/true);
  // The batch is one message, so it counts as accepted in full or not at all.
  return ok ? length : 0;
}

// Runs on the transport's RX thread, so it only copies and queues. Callbacks run on RxLoop's
// thread instead, where they may send; Transact is not allowed on this one. A payload of exactly 4
// bytes passes with an empty body.
void YkwApTransportHelper::OnRx(std::span<const uint8_t> payload, bool /*flagged*/) {
  if (payload.size() < 4) {
    LOG(ERROR) << StringPrintf("Received too small packet: %s", Hex(payload).c_str());
    return;
  }
  const uint32_t kind = payload[0] | (payload[1] << 8) | (payload[2] << 16) |
                        (static_cast<uint32_t>(payload[3]) << 24);
  std::lock_guard<std::mutex> lock(rx_mutex_);
  rx_queue_.push_back({kind, Bytes(payload.begin() + 4, payload.end())});
  rx_cv_.notify_one();
}

void YkwApTransportHelper::RxLoop() {
  while (true) {
    RxEntry entry;
    {
      std::unique_lock<std::mutex> lock(rx_mutex_);
      rx_cv_.wait(lock, [&] {
        // The identity check ends a loop that was detached and then replaced: running_ may be true
        // again when it looks, but loop_id_ names the new thread.
        return !rx_queue_.empty() || !running_ || loop_id_ != std::this_thread::get_id();
      });
      if (!running_ || loop_id_ != std::this_thread::get_id()) return;
      entry = std::move(rx_queue_.front());
      rx_queue_.pop_front();
    }
    int slot = -1;
    switch (entry.kind) {
      case fbs::kRxEventKind:
        slot = 0;
        break;
      case fbs::kRxAclKind:
        slot = 1;
        break;
      case fbs::kRxScoKind:
        slot = 2;
        break;
      case fbs::kRxIsoKind:
        slot = 3;
        break;
      case fbs::kRxThreadKind:
        slot = 4;
        break;
      default: {
        std::string text = StringPrintf("%s: Unimplemented packet type=%d packet=[%s", "RxLoop",
                                        static_cast<int>(entry.kind), Hex(entry.body).c_str());
        text += "]";
        LOG(ERROR) << text;
        Report(kChreYkwUnimplementedPacketTypeError, text);
        continue;
      }
    }
    PacketCallback callback;
    {
      std::lock_guard<std::mutex> lock(callback_mutex_);
      // The callback is copied and called unlocked, so it may itself replace or clear the
      // callbacks. Packets without a callback are dropped.
      callback = callbacks_[slot];
    }
    if (callback) callback(entry.body);
  }
}

// Stops the old loop before changing the callbacks and clears the queue, so packets received
// before this call are not delivered to the new ones.
void YkwApTransportHelper::InitializeCallback(PacketCallback event, PacketCallback acl,
                                              PacketCallback sco, PacketCallback iso,
                                              PacketCallback thread) {
  LOG(INFO) << "InitializeCallback";
  StopRxLoop();
  {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callbacks_[0] = std::move(event);
    callbacks_[1] = std::move(acl);
    callbacks_[2] = std::move(sco);
    callbacks_[3] = std::move(iso);
    callbacks_[4] = std::move(thread);
  }
  std::lock_guard<std::mutex> lock(rx_mutex_);
  rx_queue_.clear();
  running_ = true;
  // rx_mutex_ is held until the function returns, so the new loop cannot read loop_id_ before it
  // is set.
  rx_thread_ = std::thread([this] { RxLoop(); });
  loop_id_ = rx_thread_.get_id();
  sched_param param{};
  param.sched_priority = kRxLoopPriority;
  pthread_setschedparam(rx_thread_.native_handle(), SCHED_FIFO, &param);
}

void YkwApTransportHelper::StopRxLoop() {
  std::thread loop;
  {
    std::lock_guard<std::mutex> lock(rx_mutex_);
    running_ = false;
    rx_queue_.clear();
    rx_cv_.notify_all();
    // The thread is moved out and joined after the lock is released, because the loop needs
    // rx_mutex_ to see that running_ is false.
    loop = std::move(rx_thread_);
  }
  if (loop.joinable()) {
    if (loop.get_id() == std::this_thread::get_id()) {
      // Reached when a callback stops its own loop. A thread cannot join itself, so it is let go
      // and leaves at its next check in RxLoop.
      loop.detach();
    } else {
      loop.join();
    }
  }
}

void YkwApTransportHelper::DeinitializeCallback() {
  LOG(INFO) << "DeinitializeCallback";
  StopRxLoop();
  std::lock_guard<std::mutex> lock(callback_mutex_);
  for (auto& callback : callbacks_) callback = nullptr;
}

void YkwApTransportHelper::Deinitialize() {
  LOG(INFO) << "Deinitialize";
  // Declared outside the locked scope so that the transport is destroyed unlocked: its RX thread
  // may be in OnHalt, waiting for the same lock. Packets already held back stay queued.
  std::unique_ptr<Transport> old;
  {
    std::unique_lock lock(transport_mutex_);
    old = std::move(transport_);
    preparation_ = {};
  }
}

// Runs on the halted transport's RX thread, so the transport is never destroyed here but in a
// task. kNotFound means that the co-processor is gone and leads to a full preparation with a UART
// restore; other statuses lead to the restore in place below.
void YkwApTransportHelper::OnHalt(pw::Status status) {
  LOG(ERROR) << StringPrintf("%s: YKW transport halted with status %s.", "OnHalt",
                             pw::pw_StatusString(status));
  if (status == Status::kNotFound) {
    std::unique_lock lock(transport_mutex_);
    if (!bt_helper::ShouldResetBtOnTransportDisconnect()) {
      PrepareTransportAsyncLocked();
      return;
    }
  }
  StartTask([this, status] {
    if (status == Status::kNotFound) return;  // the framework reconnects above
    LOG(INFO) << "Attempting to restore transport after halt.";
    // Senders wait meanwhile; the old transport's RX thread has left OnHalt.
    std::unique_lock lock(transport_mutex_);
    if (in_flight_ > 0) {
      LOG(ERROR) << "Cannot restore transport during active writes/transactions.";
      return;
    }
    if (transport_ == nullptr) {
      LOG(ERROR) << "Cannot restore transport during ongoing (de)initialization.";
      return;
    }
    // The old transport goes first, since the new one uses the same channels.
    transport_.reset();
    transport_ = NewTransport();
    in_flight_ = 0;
    // The exclusive lock is held during this wait, so senders block for up to ready_timeout
    // instead of failing. Neither NotifyConfig nor RestoreUart is sent on this path.
    if (transport_->WaitForReady(timing_.ready_timeout) == Status::kOk) return;
    LOG(ERROR) << "Failed to restore transport after halt.";
  });
}

}  // namespace android::hardware::bluetooth::hci

namespace bt_helper {

namespace {
long NowSeconds() { return static_cast<long>(time(nullptr)); }
}  // namespace

void UpdateTransportSuccessTime() {
  android::base::SetProperty("bluetooth.last.transport_success_time",
                             android::base::StringPrintf("%ld", NowSeconds()));
}

// Because this is constant, a kNotFound halt always takes the path that prepares a new transport.
bool ShouldResetBtOnTransportDisconnect() { return false; }

// Stores the disconnection time before reporting, so whoever reacts to the report already finds it
// set.
void FullBtReset(uint8_t code, const std::string& text,
                 const std::function<void(uint8_t, const std::string&)>& report) {
  // Connections are tracked by the legacy stack, which this build does not
  // have: none are open, so the UART fallback rule never applies.
  android::base::SetProperty("bluetooth.last.disconnection_time",
                             android::base::StringPrintf("%ld", NowSeconds()));
  report(code, text);
}

}  // namespace bt_helper
