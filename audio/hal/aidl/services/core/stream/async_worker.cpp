// Runs blocking driver waits on a thread of its own for a playback stream. WriteCommand puts a
// command in a queue, ThreadLoop takes it, Execute turns it into a driver call, and the outcome
// goes both into the result queue read by GetResult and to the client callback through
// NotifyClient. The wake lock depends on two flags, so that it is given up during the driver call
// and regained afterwards only while playing. The first error is remembered and makes ThreadLoop
// discard later commands.
#define LOG_TAG "ASvc::AsyncWorker"
#define ATRACE_TAG (ATRACE_TAG_AUDIO | ATRACE_TAG_HAL)

#include "audio/hal/aidl/services/core/stream/async_worker.h"

#include <android-base/logging.h>
#include <cutils/trace.h>

#include <thread>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {
constexpr int kPriority = -16;
}  // namespace

// The Worker base is constructed before the members, so name() can already be used for the wake
// lock; a use case "x" gives the name "aw-x".
AsyncWorker::AsyncWorker(std::string_view use_case, audio::DrainInterface* drain_interface,
                         std::shared_ptr<IStreamCallback> callback, Timing timing)
    : Worker("aw-" + std::string(use_case), kPriority),
      timing_(timing),
      wake_lock_(name()),
      drain_interface_(drain_interface),
      callback_(std::move(callback)) {}

AsyncWorker::~AsyncWorker() {
  // Stopping belongs here: by the time the base destructor runs, the queues and mutexes are gone
  // and virtual calls no longer reach this class's NotifyStop.
  Stop();
  wake_lock_.Release();
}

std::string AsyncWorker::ToString(AsyncCommand command) {
  switch (command) {
    case AsyncCommand::kWaitForBuffer:
      return "AsyncCommand::kWaitForBuffer";
    case AsyncCommand::kPartialDrain:
      return "AsyncCommand::kPartialDrain";
    case AsyncCommand::kWaitForEndOfStream:
      return "AsyncCommand::kWaitForEndOfStream";
    case AsyncCommand::kDrain:
      return "AsyncCommand::kDrain";
    case AsyncCommand::kError:
      return "AsyncCommand::kError";
  }
  return "Unknown";
}

std::string AsyncWorker::ToString(AsyncDone done) {
  switch (done) {
    case AsyncDone::kNothingDone:
      return "AsyncDone::kNothingDone";
    case AsyncDone::kWaitForBufferDone:
      return "AsyncDone::kWaitForBufferDone";
    case AsyncDone::kPartialDrainDone:
      return "AsyncDone::kPartialDrainDone";
    case AsyncDone::kWaitForEndOfStreamDone:
      return "AsyncDone::kWaitForEndOfStreamDone";
    case AsyncDone::kDrainDone:
      return "AsyncDone::kDrainDone";
    case AsyncDone::kError:
      return "AsyncDone::kError";
  }
  return "Unknown";
}

void AsyncWorker::WriteCommand(AsyncCommand command) {
  std::unique_lock lock(queue_mutex_);
  commands_.push_back(command);
  command_posted_.notify_one();
  // The mutex is held from the push until this wait gives it up, so the thread cannot take the
  // command and signal before the wait has begun. A timeout is only logged; the command stays
  // queued and can still run later.
  if (command_taken_.wait_for(lock, timing_.command_taken_timeout) == std::cv_status::timeout) {
    LOG(WARNING) << __func__ << ": command queue is not empty after "
                 << timing_.command_taken_timeout.count() << " ms";
  }
  std::this_thread::sleep_for(timing_.post_command_sleep);
}

// Never waits for a result. A paused drain queues kNothingDone as a result of its own, so that
// answer does not prove the queue was empty.
AsyncWorker::AsyncDone AsyncWorker::GetResult() {
  std::lock_guard lock(queue_mutex_);
  if (results_.empty()) return AsyncDone::kNothingDone;
  const AsyncDone done = results_.front();
  results_.pop_front();
  return done;
}

void AsyncWorker::SetIsPlaying(bool is_playing) {
  std::lock_guard lock(wake_lock_mutex_);
  is_playing_ = is_playing;
  UpdateWakeLock();
}

void AsyncWorker::SetShouldHoldWakeLock(bool hold) {
  std::lock_guard lock(wake_lock_mutex_);
  should_hold_wake_lock_ = hold;
  UpdateWakeLock();
}

// Recomputes the lock from both flags, so the setters may be called in any order. For example,
// SetIsPlaying(true) during a driver call acquires nothing, as the other flag is false; the lock
// follows when the call returns.
void AsyncWorker::UpdateWakeLock() {
  LOG(VERBOSE) << __func__ << ": is_playing_ = " << is_playing_
               << ", should_hold_wake_lock_ = " << should_hold_wake_lock_;
  if (is_playing_ && should_hold_wake_lock_) {
    wake_lock_.Acquire();
  } else {
    wake_lock_.Release();
  }
}

void AsyncWorker::NotifyStop() {
  std::lock_guard lock(queue_mutex_);
  // Set under the mutex so that the thread cannot check its wait condition, miss the change and
  // then sleep through the notification. A driver call already under way is not interrupted by
  // this.
  stop_requested_ = true;
  command_posted_.notify_all();
}

// Handles at most one command per call, and blocks while there is neither a command nor a stop
// request.
void AsyncWorker::ThreadLoop() {
  AsyncCommand command;
  {
    std::unique_lock lock(queue_mutex_);
    command_posted_.wait(lock, [this]() REQUIRES(queue_mutex_) {
      return !commands_.empty() || stop_requested_;
    });
    // A stop request wins over commands still in the queue, which are then left unexecuted.
    if (stop_requested_) return;
    command = commands_.front();
    commands_.pop_front();
    // Signalled before the command is executed, so WriteCommand waits for the pickup and not for
    // the driver.
    command_taken_.notify_all();
  }
  // A dropped command produces neither a result nor a callback, so the client gets onError at most
  // once. The command has already been removed from the queue, and its writer released, by this
  // point.
  if (has_reported_error_) {
    LOG(INFO) << __func__ << ": drop command " << ToString(command)
              << ", since has reported an error";
    return;
  }
  LOG(INFO) << __func__ << ": " << name() << ": process command " << ToString(command);

  // Execute may block for a long time in the driver, and the wake lock must not be held meanwhile.
  // The flag is set back before the result is published, so the lock is held again during the
  // callback if the stream is playing.
  SetShouldHoldWakeLock(false);
  if (ATRACE_ENABLED()) ATRACE_BEGIN(ToString(command).c_str());
  const AsyncDone done = Execute(command);
  ATRACE_END();
  SetShouldHoldWakeLock(true);

  LOG(INFO) << __func__ << ": " << name() << ": " << ToString(command)
            << " done, notify the client " << ToString(done);
  {
    // The result is queued before the client is told, so a client that reacts to the callback at
    // once finds it ready for collection.
    std::lock_guard lock(queue_mutex_);
    results_.push_back(done);
  }
  NotifyClient(done);
}

AsyncWorker::AsyncDone AsyncWorker::Execute(AsyncCommand command) {
  // Checked before the null test because reporting an error needs no driver.
  if (command == AsyncCommand::kError) return AsyncDone::kError;
  if (drain_interface_ == nullptr) {
    LOG(ERROR) << __func__ << ": no drain interface for " << ToString(command);
    return AsyncDone::kError;
  }
  using audio::DrainInterface;
  switch (command) {
    // Only kFailed is an error here, so a wait that ends with kPaused still counts as done and
    // leads to onTransferReady.
    case AsyncCommand::kWaitForBuffer:
      return drain_interface_->WaitForBuffer() == DrainInterface::kFailed
                 ? AsyncDone::kError
                 : AsyncDone::kWaitForBufferDone;
    case AsyncCommand::kPartialDrain:
      switch (drain_interface_->PartialDrain()) {
        case DrainInterface::kDone:
          return AsyncDone::kPartialDrainDone;
        // A paused drain is not finished: kNothingDone is queued, but NotifyClient makes no
        // callback for it.
        case DrainInterface::kPaused:
          return AsyncDone::kNothingDone;
        default:
          return AsyncDone::kError;
      }
    case AsyncCommand::kWaitForEndOfStream:
      switch (drain_interface_->WaitForEndOfStream()) {
        case DrainInterface::kDone:
          return AsyncDone::kWaitForEndOfStreamDone;
        case DrainInterface::kPaused:
          return AsyncDone::kNothingDone;
        default:
          return AsyncDone::kError;
      }
    case AsyncCommand::kDrain:
      // Unlike the two waits above, any outcome other than kDone is an error here, kPaused
      // included.
      return drain_interface_->Drain() == DrainInterface::kDone ? AsyncDone::kDrainDone
                                                                : AsyncDone::kError;
    case AsyncCommand::kError:
      break;
  }
  return AsyncDone::kError;
}

void AsyncWorker::NotifyClient(AsyncDone done) {
  // Recorded before the callback check, so that later commands are dropped even when there is no
  // client to tell.
  if (done == AsyncDone::kError) has_reported_error_ = true;
  if (callback_ == nullptr) return;
  switch (done) {
    case AsyncDone::kPartialDrainDone:
    case AsyncDone::kWaitForEndOfStreamDone:
    case AsyncDone::kDrainDone:
      (void)callback_->onDrainReady();
      break;
    case AsyncDone::kError:
      (void)callback_->onError();
      break;
    case AsyncDone::kWaitForBufferDone:
      (void)callback_->onTransferReady();
      break;
    case AsyncDone::kNothingDone:
      break;
  }
}

void AsyncWorker::Dump(const utils::dumpsys::DumpsysInfo& info) {
  std::string commands;
  std::string results;
  {
    // The queues are copied to text under their mutex and printed after it is released, so slow
    // dump output does not hold up WriteCommand or the thread.
    std::lock_guard lock(queue_mutex_);
    for (AsyncCommand c : commands_) commands += (commands.empty() ? "" : ", ") + ToString(c);
    for (AsyncDone d : results_) results += (results.empty() ? "" : ", ") + ToString(d);
  }
  bool is_playing;
  bool should_hold;
  {
    std::lock_guard lock(wake_lock_mutex_);
    is_playing = is_playing_;
    should_hold = should_hold_wake_lock_;
  }
  using utils::dumpsys::Dumpsys;
  Dumpsys(info, LOG_TAG) << "Async Command Worker:";
  Dumpsys(info, LOG_TAG) << "Pending commands: " << commands;
  Dumpsys(info, LOG_TAG) << "Pending command done: " << results;
  Dumpsys(info, LOG_TAG) << "Is playing: " << (is_playing ? "true" : "false");
  Dumpsys(info, LOG_TAG) << "Should hold wake lock: " << (should_hold ? "true" : "false");
}

std::string AsyncWorker::ToYaml() {
  utils::dumpsys::YamlMapping mapping;
  {
    std::lock_guard lock(queue_mutex_);
    utils::dumpsys::YamlSequence commands;
    for (AsyncCommand c : commands_) commands.Put(ToString(c));
    utils::dumpsys::YamlSequence results;
    for (AsyncDone d : results_) results.Put(ToString(d));
    mapping.Put("Pending commands", commands);
    mapping.Put("Pending command done", results);
  }
  // The queue mutex was released at the end of the block above. No method in this class holds both
  // mutexes at once, which rules out a deadlock between them.
  std::lock_guard lock(wake_lock_mutex_);
  mapping.Put("Is playing", is_playing_);
  mapping.Put("Should hold wake lock", should_hold_wake_lock_);
  return mapping.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
