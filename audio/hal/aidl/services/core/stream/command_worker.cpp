// Runs the command loop of one stream. Each ThreadLoop pass takes a client command or an exit code
// posted by another thread, applies pending async results, lets the current state answer, installs
// the next state and writes the reply. States act through Burst, StartStream, StopStream and the
// like, which share one start path and one stop path, so stream and route change together under
// start_mutex_. A current state has to be set before the first command, or states cannot answer
// and the client gets -38.
#define LOG_TAG "ASvc::CommandWorker"
#define ATRACE_TAG (ATRACE_TAG_AUDIO | ATRACE_TAG_HAL)

#include "audio/hal/aidl/services/core/stream/command_worker.h"

#include <android-base/logging.h>
#include <utils/Trace.h>

#include <algorithm>
#include <utility>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

#include "audio/hal/aidl/services/core/stream/stream_out_async_states.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using Position = ::aidl::android::hardware::audio::core::StreamDescriptor::Position;
using Tag = ::aidl::android::hardware::audio::core::StreamDescriptor::Command::Tag;

constexpr Position kUnknownPosition{Position::UNKNOWN, Position::UNKNOWN};

const char* AsyncDoneName(AsyncDone done) {
  switch (done) {
    case AsyncDone::kNothingDone: return "AsyncDone::kNothingDone";
    case AsyncDone::kWaitForBufferDone: return "AsyncDone::kWaitForBufferDone";
    case AsyncDone::kPartialDrainDone: return "AsyncDone::kPartialDrainDone";
    case AsyncDone::kWaitForEndOfStreamDone: return "AsyncDone::kWaitForEndOfStreamDone";
    case AsyncDone::kDrainDone: return "AsyncDone::kDrainDone";
    case AsyncDone::kError: return "AsyncDone::kError";
  }
  return "Unknown";
}

}  // namespace

// A stream without a data queue gets a capacity of 0 here; Burst does not compare against it when
// there is no burst command.
CommandWorker::CommandWorker(const Queues& queues, audio::Stream& stream, RouteActivation& router,
                             StreamManagerInterface& stream_manager, int32_t session_index,
                             PeriodicWorkerControl* periodic_worker)
    : Worker("cw-" + std::string(stream.name()), queues.data_queue() != nullptr ? -16 : -19),
      command_queue_(queues.command_queue()),
      reply_queue_(queues.reply_queue()),
      data_queue_bytes_(queues.data_queue() != nullptr ? queues.data_queue()->getQuantumCount()
                                                       : 0),
      stream_(stream),
      router_(router),
      stream_manager_(stream_manager),
      session_index_(session_index),
      periodic_worker_(periodic_worker) {
  // A dump taken before the first reply then shows unknown positions instead of real-looking frame
  // counts.
  last_reply_.observable = kUnknownPosition;
  last_reply_.hardware = kUnknownPosition;
  // Without an event-flag word command_flag_ stays null, and ReadCommand then fails at once
  // because it has nothing to sleep on.
  if (command_queue_ != nullptr && command_queue_->getEventFlagWord() != nullptr) {
    ::android::hardware::EventFlag::createEventFlag(command_queue_->getEventFlagWord(),
                                                    &command_flag_);
  }
}

CommandWorker::~CommandWorker() {
  // The thread sleeps on command_flag_, so it has to end before the flag is deleted. Stopping
  // here, not in the base destructor, also keeps this class's overrides reachable.
  Stop();
  if (command_flag_ != nullptr) ::android::hardware::EventFlag::deleteEventFlag(&command_flag_);
}

// The result depends only on the state, so SetCurrentState has to come first. A null burst command
// is accepted and marks a stream whose data does not pass through this worker.
bool CommandWorker::Initialize(std::unique_ptr<BurstCommand> burst_command) {
  burst_command_ = std::move(burst_command);
  std::lock_guard lock(state_mutex_);
  return current_state_ != nullptr;
}

void CommandWorker::SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder) {
  if (burst_command_ != nullptr) burst_command_->SetRecorder(std::move(recorder));
}

bool CommandWorker::StartRecorder() {
  return burst_command_ != nullptr && burst_command_->StartRecorder();
}

void CommandWorker::StopRecorder() {
  if (burst_command_ != nullptr) burst_command_->StopRecorder();
}

bool CommandWorker::HasRecorder() const {
  return burst_command_ != nullptr && burst_command_->HasRecorder();
}

// Installs a state directly and, unlike SwitchState, does not tell the stream manager.
void CommandWorker::SetCurrentState(std::unique_ptr<CommandWorkerState> state) {
  std::lock_guard lock(state_mutex_);
  current_state_ = std::move(state);
}

// Only parks the state; SwitchState installs it later. A second call within the same command
// replaces the first choice.
void CommandWorker::SetNextState(std::unique_ptr<CommandWorkerState> next) {
  next_state_ = std::move(next);
}

bool CommandWorker::ReadCommand(Command& command) {
  if (command_queue_ == nullptr || command_flag_ == nullptr) return false;
  while (true) {
    // A request of the service goes before what the client queued.
    if (const int32_t code = pending_exit_.exchange(0); code != 0) {
      command = Command::make<Tag::halReservedExit>(code);
      return true;
    }
    if (command_queue_->read(&command)) {
      // Reading freed a slot, so a client blocked on a full command queue can go on.
      command_flag_->wake(::android::fmq::kFmqNotFull);
      return true;
    }
    uint32_t found = 0;
    // The loop checks both sources again after a wake, so a wake-up with nothing to read just
    // leads to another wait. Event-flag bits stay set until a wait consumes them, so a wake sent
    // between the checks above and this call is not lost.
    const auto status = command_flag_->wait(::android::fmq::kFmqNotEmpty | kInternalWakeBit,
                                            &found);
    if (status != ::android::OK) return false;
  }
}

void CommandWorker::ThreadLoop() {
  Command command;
  if (!ReadCommand(command)) {
    LOG(ERROR) << name() << ": reading command error";
    return;
  }
  const Tag tag = command.getTag();
  if (tag != Tag::getStatus) stream_.logger().LogCommand(command);
  {
    std::lock_guard lock(state_mutex_);
    ++command_count_;
  }
  LOG(VERBOSE) << name() << ": command = " << command.toString();

  if (async_worker_ != nullptr) {
    // Async results are applied before the command, so it meets the up-to-date state: if
    // kDrainDone is pending when getStatus arrives, the reply already carries the state after the
    // drain. Results wait here until some command or exit code arrives.
    for (AsyncDone done = async_worker_->TakeAsyncDone(); done != AsyncDone::kNothingDone;
         done = async_worker_->TakeAsyncDone()) {
      if (done == AsyncDone::kError) {
        // An error bypasses the current state: whatever it was, the stream stops and the error
        // state follows.
        StopStreamAndDeactivateRoute();
        next_state_ = std::make_unique<StreamOutAsyncErrorState>(*this);
      } else {
        std::lock_guard lock(state_mutex_);
        if (current_state_ != nullptr) next_state_ = current_state_->UpdateStateByAsyncDone(done);
      }
      // A null next state means the result changes nothing. SwitchState locks state_mutex_ itself,
      // so the guard above must have ended by now; the mutex is not recursive.
      if (next_state_ != nullptr) {
        LOG(INFO) << name() << ": update state to " << next_state_->name() << ", because of "
                  << AsyncDoneName(done);
        SwitchState();
      }
    }
  }

  Reply reply;
  switch (tag) {
    case Tag::getStatus:
      // Answered without asking the state. Only a stream with no burst command reports -38 here,
      // and only while the subsystem is offline.
      reply = BuildReply(burst_command_ == nullptr && !subsystem_online_.load() ? -38 : 0, 0);
      break;
    case Tag::halReservedExit: {
      const int32_t code = command.get<Tag::halReservedExit>();
      // This code comes from SetIsSubsystemOnline and not from a client command, so it returns
      // without a reply; an extra one would put the client's command and reply pairs out of step.
      if (code == kExitCodeOffline) {
        LOG(INFO) << name() << ": subsystem offline command form HAL, stopping";
        StopStreamAndDeactivateRoute();
        if (async_worker_ != nullptr) async_worker_->Send(AsyncWorkerControl::Request::kError);
        return;
      }
      if (code == kExitCodeStop) {
        LOG(INFO) << name() << ": exit command form HAL";
        return;
      }
      if (code != 0) {
        LOG(WARNING) << name() << ": invalid exit code";
        return;
      }
      // ReadCommand never delivers a posted code of 0, so this one came through the client's queue
      // and needs a reply.
      LOG(WARNING) << name() << ": invalid exit code, for VTS, reply BAD_VALUE";
      reply = BuildReply(-22, 0);
      break;
    }
    default: {
      // The lock covers only the pointer read. Holding it through ProcessCommand would block Dump
      // and ToYaml for as long as a burst takes.
      std::unique_lock lock(state_mutex_);
      CommandWorkerState* state = current_state_.get();
      lock.unlock();
      // Only this thread replaces the current state, so it stays valid here.
      reply = state != nullptr ? state->ProcessCommand(command) : BuildReply(-38, 0);
      break;
    }
  }

  // Switching only now keeps the old state alive until its ProcessCommand has returned; replacing
  // it from inside SetNextState would destroy an object still running.
  SwitchState();
  {
    std::lock_guard lock(state_mutex_);
    // Replaces the STANDBY that BuildReply filled in, so the client sees the state after the
    // command.
    if (current_state_ != nullptr) reply.state = current_state_->value();
  }
  LOG(VERBOSE) << name() << ": reply = " << reply.toString();
  if (reply_queue_->availableToWrite() < 1) {
    LOG(WARNING) << name() << ": no available space to reply";
  }
  if (tag != Tag::getStatus) stream_.logger().LogReply(reply);
  // Waits for the client in slices, so a client that stops reading its
  // replies cannot keep the worker, and the stream's close, waiting forever.
  bool written = false;
  // The write comes first in the condition, so a reply gets at least one attempt even after a stop
  // request. With slices of 100 ms, a stop is noticed about that long after it is requested.
  while (!(written = reply_queue_->writeBlocking(&reply, 1, kReplyWaitSliceNs)) &&
         !IsStopRequested() && reply_queue_->isValid()) {
  }
  if (!written) {
    LOG(ERROR) << name() << ": writing reply error";
  }
  // Command and reply are stored together so a dump shows a matching pair. The count was raised
  // earlier, so a dump during command 7 prints number 7 with the text of command 6.
  std::lock_guard lock(state_mutex_);
  last_command_ = command;
  last_reply_ = reply;
}

void CommandWorker::SwitchState() {
  if (next_state_ == nullptr) return;
  // The manager is called with state_mutex_ held, so it must not come back into Dump, ToYaml or
  // SetCurrentState on the same thread.
  std::lock_guard lock(state_mutex_);
  current_state_ = std::move(next_state_);
  stream_manager_.UpdateStreamState(stream_.name(), session_index_, current_state_->value());
}

void CommandWorker::NotifyStop() {
  // The code is stored before the wake, so the woken thread finds it. A plain store also replaces
  // a pending offline code, since stopping matters more.
  pending_exit_ = kExitCodeStop;
  if (command_flag_ != nullptr) command_flag_->wake(kInternalWakeBit);
  StopStreamAndDeactivateRoute();
}

void CommandWorker::SetIsSubsystemOnline(bool online) {
  subsystem_online_.store(online, std::memory_order_release);
  // A stream with a burst command and no async worker needs no wake-up: its next Burst sees the
  // flag and drops the data. Coming back online posts nothing.
  if (!online && (async_worker_ != nullptr || burst_command_ == nullptr)) {
    // A stop already posted wins over the offline notice.
    int32_t expected = 0;
    pending_exit_.compare_exchange_strong(expected, kExitCodeOffline);
    if (command_flag_ != nullptr) command_flag_->wake(kInternalWakeBit);
  }
}

// Ending the routing releases a failed burst that waits in Burst for the paths to settle.
void CommandWorker::SetIsRouting(bool routing) {
  {
    std::lock_guard lock(routing_mutex_);
    is_routing_ = routing;
  }
  routing_condition_.notify_all();
}

CommandWorker::Reply CommandWorker::BuildReply(int status, int fmq_byte_count) {
  Reply reply;
  reply.status = status;
  reply.fmqByteCount = fmq_byte_count;
  if (!stream_.GetPosition(reply.observable.frames, reply.observable.timeNs)) {
    reply.observable = kUnknownPosition;
  }
  if (!stream_.GetHardwarePosition(reply.hardware.frames, reply.hardware.timeNs)) {
    reply.hardware = kUnknownPosition;
  }
  // Positions never go backwards, whatever a driver answers after a
  // standby, pause, flush, restart or latency change.
  for (auto [position, last] : {std::pair{&reply.observable, &last_observable_frames_},
                                std::pair{&reply.hardware, &last_hardware_frames_}}) {
    // An unknown position is passed on as it is and leaves the last known value untouched.
    if (position->frames == Position::UNKNOWN) continue;
    // If 4800 frames were reported and the driver restarts from 0, replies stay at 4800 until the
    // driver's own count passes it.
    position->frames = std::max(position->frames, *last);
    *last = position->frames;
  }
  reply.latencyMs = periodic_worker_ != nullptr ? periodic_worker_->GetLatencyMs() : -1;
  reply.xrunFrames = 0;
  reply.state = StreamDescriptor::State::STANDBY;
  return reply;
}

CommandWorker::Reply CommandWorker::Burst(int bytes) {
  if (bytes < 0) return BuildReply(-22, 0);
  if (burst_command_ == nullptr) {
    // An MMAP stream moves no data here, but one that is not running must
    // not look as if it were.
    if (!subsystem_online_.load(std::memory_order_acquire)) return BuildReply(0, 0);
    if (!started_) StartStreamAndActivateRoute();
    return BuildReply(started_ ? 0 : kNotStartedStatus, 0);
  }
  // More than the data queue holds can never be transferred in one burst.
  if (static_cast<size_t>(bytes) > data_queue_bytes_) {
    LOG(WARNING) << __func__ << ": burst of " << bytes << " bytes exceeds the data queue of "
                 << data_queue_bytes_ << " bytes";
    return BuildReply(-22, 0);
  }
  ATRACE_NAME("CommandWorker::Burst");
  int transferred = 0;
  if (!subsystem_online_.load(std::memory_order_acquire)) {
    // Repeated offline bursts are cheap here, as stopping a stopped stream returns early.
    StopStreamAndDeactivateRoute();
    LOG(VERBOSE) << __func__ << ": offline drop data and accumulate " << bytes << " bytes";
    burst_command_->Burst(bytes, true, transferred);
    return BuildReply(0, transferred);
  }
  // This also restarts a stream that an earlier failed burst stopped.
  if (!started_) StartStreamAndActivateRoute();
  if (!started_) {
    // Nothing plays or records: the client's data is dropped (keeping its
    // pace) and the reply says the device is missing, as a write to a
    // closed device does.
    burst_command_->Burst(bytes, true, transferred);
    return BuildReply(kNotStartedStatus, 0);
  }
  if (!burst_command_->Burst(bytes, false, transferred)) {
    std::unique_lock lock(routing_mutex_);
    bool forgiven = false;
    // A failure during a path switch is expected, so the stream keeps running if routing ends
    // within routing_wait_, 3000 ms by default. On timeout the wait returns false and the failure
    // counts like any other.
    if (is_routing_) {
      LOG(INFO) << name() << ": the paths are switching, wait for routing completion";
      forgiven = routing_condition_.wait_for(lock, routing_wait_, [this]() REQUIRES(
                                                                     routing_mutex_) {
        return !is_routing_;
      });
    }
    if (!forgiven) {
      stream_.logger().LogInternalError(-1);
      LOG(WARNING) << __func__ << ": failed to burst, restarting";
      // Stopping touches the router, and SetIsRouting would block on this mutex meanwhile.
      lock.unlock();
      StopStreamAndDeactivateRoute();
    }
  }
  // A failed burst still answers 0 with the bytes that were moved; the restart happens in the next
  // Burst.
  return BuildReply(0, transferred);
}

bool CommandWorker::StartStreamAndActivateRoute() {
  std::lock_guard start_lock(start_mutex_);
  if (started_) {
    LOG(INFO) << __func__ << ": has already started";
    return true;
  }
  // Each attempt costs one and a success restores 5, so five failures in a row end the attempts
  // until ResetStartRetryCounter is called.
  const int32_t budget = start_retry_budget_.load();
  if (budget <= 0) return false;
  LOG(INFO) << __func__ << ": try to start " << stream_.name() << ", counter " << budget;
  start_retry_budget_.fetch_sub(1);
  const int32_t config_id = stream_.port_config_id();
  {
    // The route comes up before the stream starts, and the lock is held across both.
    std::unique_lock activation = router_.RequestActivateScopedLock(config_id);
    const bool activated = router_.Activate(config_id);
    if (activated && stream_.Start()) {
      started_ = true;
      start_retry_budget_ = kStartRetryBudget;
      stream_manager_.UpdateStreamStartedStatus(stream_.name(), session_index_);
    }
    // Every path frees the activating id before the router mutex.
    router_.ReleaseActivatingConfigId();
    activation.unlock();
    if (!started_) {
      // The route came up but the stream did not, so the activation is undone; a failed activation
      // leaves nothing to undo.
      if (activated) router_.Deactivate(config_id);
      return false;
    }
  }
  if (periodic_worker_ != nullptr) periodic_worker_->SetStreamStarted();
  return true;
}

// Undoes the start in reverse, stream first and then route. Callable from the worker and from
// NotifyStop; start_mutex_ makes the second caller find it already stopped.
void CommandWorker::StopStreamAndDeactivateRoute() {
  std::lock_guard start_lock(start_mutex_);
  if (!started_) {
    LOG(VERBOSE) << __func__ << ": has already stopped, skip";
    return;
  }
  stream_.Stop();
  stream_manager_.UpdateStreamStoppedStatus(stream_.name(), session_index_);
  router_.Deactivate(stream_.port_config_id());
  if (periodic_worker_ != nullptr) periodic_worker_->SetStreamStopped();
  started_ = false;
}

CommandWorker::Reply CommandWorker::StartStream() {
  ATRACE_NAME("CommandWorker::StartStream");
  start_intervals_.Start();
  const bool ok = StartStreamAndActivateRoute();
  if (!ok) {
    LOG(WARNING) << __func__ << ": start failed";
  } else if (async_worker_ != nullptr) {
    async_worker_->SetIsPlaying(true);
  }
  // The status is 0 even when the start failed; the next Burst tries again and reports
  // kNotStartedStatus if that fails too.
  Reply reply = BuildReply(0, 0);
  start_intervals_.Stop(ok ? 1 : 0);
  return reply;
}

CommandWorker::Reply CommandWorker::StopStream() {
  ATRACE_NAME("CommandWorker::StopStream");
  StopStreamAndDeactivateRoute();
  if (async_worker_ != nullptr) async_worker_->SetIsPlaying(false);
  return BuildReply(0, 0);
}

CommandWorker::Reply CommandWorker::Pause() {
  if (async_worker_ != nullptr) async_worker_->SetIsPlaying(false);
  if (!stream_.Pause()) {
    LOG(WARNING) << __func__ << ": failed to pause";
    return BuildReply(-38, 0);
  }
  return BuildReply(0, 0);
}

CommandWorker::Reply CommandWorker::Resume() {
  if (async_worker_ != nullptr) async_worker_->SetIsPlaying(true);
  if (!stream_.Resume()) {
    LOG(WARNING) << __func__ << ": failed to resume";
    return BuildReply(-38, 0);
  }
  return BuildReply(0, 0);
}

CommandWorker::Reply CommandWorker::Flush() {
  const int discarded = FlushDataQueue();
  if (!stream_.Flush()) {
    LOG(WARNING) << __func__ << ": failed to flush";
    return BuildReply(-38, 0);
  }
  // Counts only the bytes taken from the data queue, not what the driver dropped.
  return BuildReply(0, discarded);
}

CommandWorker::Reply CommandWorker::Drain() {
  if (drain_mode_ == 0) {
    LOG(WARNING) << __func__ << ": drain mode is not set";
    return BuildReply(-38, 0);
  }
  if (async_worker_ == nullptr) {
    LOG(ERROR) << __func__ << ": no async command worker to call drain";
    return BuildReply(-38, 0);
  }
  // Only hands the request over and replies at once; the end of the drain shows up later through
  // TakeAsyncDone in ThreadLoop. Mode 2 asks for a partial drain, any other nonzero mode for a
  // full one.
  async_worker_->Send(drain_mode_ == 2 ? AsyncWorkerControl::Request::kPartialDrain
                                       : AsyncWorkerControl::Request::kDrain);
  return BuildReply(0, 0);
}

int CommandWorker::FlushDataQueue() {
  return burst_command_ != nullptr ? burst_command_->FlushDataQueue() : 0;
}

void CommandWorker::Dump(const utils::DumpsysInfo& info) {
  constexpr const char* kSection = "ASvc::CommandWorker";
  utils::dumpsys::Dumpsys(info, kSection) << "Command Worker (" << name() << ")";
  const utils::DumpsysInfo deeper = info.Deeper();
  {
    std::lock_guard lock(state_mutex_);
    utils::dumpsys::Dumpsys(deeper, kSection)
        << "Current state: "
        << (current_state_ != nullptr ? ::aidl::android::hardware::audio::core::toString(
                                            current_state_->value())
                                      : std::string("null"));
    utils::dumpsys::Dumpsys(deeper, kSection)
        << "Last command (# " << command_count_ << "): " << last_command_.toString();
    utils::dumpsys::Dumpsys(deeper, kSection) << "Last reply: " << last_reply_.toString();
  }
  utils::dumpsys::Dumpsys(deeper, kSection) << "Stats:";
  utils::dumpsys::Dumpsys(deeper.Deeper(), kSection)
      << "Start time: " << start_intervals_.ToString();
}

// Names the state by its class-given name, where Dump prints the AIDL state value; several states
// may share one value.
std::string CommandWorker::ToYaml() {
  utils::dumpsys::YamlMapping mapping;
  mapping.Put("Worker", name());
  mapping.Put("Type", "CommandWorker");
  std::lock_guard lock(state_mutex_);
  mapping.Put("Current state",
              current_state_ != nullptr ? std::string(current_state_->name()) : "null");
  mapping.Put("Command count", static_cast<long long>(command_count_));
  // Tagged folded scalars: the AIDL texts hold ": " and braces.
  mapping.Put("Last command", utils::dumpsys::Yaml{"!aidl >\n" + last_command_.toString()});
  mapping.Put("Last reply", utils::dumpsys::Yaml{"!aidl >\n" + last_reply_.toString()});
  return mapping.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
