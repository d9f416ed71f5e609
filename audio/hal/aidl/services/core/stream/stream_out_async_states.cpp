// Decides, state by state, what a client command does to non-blocking playback: a ProcessCommand
// picks the next state with GoTo, calls the worker that the states share and returns the resulting
// reply. Where GoTo comes before the worker call, the state moves whatever that call answers;
// where the call comes first, its reply decides whether or where to move. A command without a case
// gets NotAllowed and causes no transition. Bursts and drains can finish later, and
// UpdateStateByAsyncDone then supplies the following state. The drain mode is stored in the
// worker, so a paused drain can be restarted without a new drain command.
#define LOG_TAG "ASvc::StreamOutAsyncStates"

#include "audio/hal/aidl/services/core/stream/stream_out_async_states.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using Tag = CommandWorkerState::Command::Tag;
using DrainMode = CommandWorkerState::StreamDescriptor::DrainMode;
using Reply = CommandWorkerState::Reply;

namespace {

// Accepts just the two modes a drain can run with. Callers test this before GoTo, so another
// value, such as DRAIN_UNSPECIFIED, is answered with -22 and the stream stays in its state.
bool IsDrainMode(DrainMode mode) {
  return mode == DrainMode::DRAIN_ALL || mode == DrainMode::DRAIN_EARLY_NOTIFY;
}

// Stores the mode and asks the async worker to drain.
Reply StartDrain(CommandWorkerOperations& worker, DrainMode mode) {
  // The mode must be stored before Drain() is called, and it stays stored:
  // StreamOutAsyncDrainPausedState restarts a drain by calling Drain() alone.
  worker.set_drain_mode(static_cast<int8_t>(mode));
  return worker.Drain();
}

// Returns the reply unchanged so that the caller can compare fmqByteCount with the requested bytes
// and tell a full burst from a partial one.
Reply LoggedBurst(CommandWorkerOperations& worker, int bytes) {
  Reply reply = worker.Burst(bytes);
  LOG(INFO) << "Burst: requested: " << bytes << ", consumed: " << reply.fmqByteCount;
  return reply;
}

}  // namespace

Reply StreamOutAsyncStandbyState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      GoTo<StreamOutAsyncIdleState>();
      return worker_.StartStream();
    case Tag::burst:
      // The client's bytes are already queued when its burst arrives. They are discarded because
      // this state does not play them, and leaving them would put old data ahead of the next
      // burst.
      worker_.FlushDataQueue();
      GoTo<StreamOutAsyncPausedState>();
      return worker_.StartStream();
    default:
      return NotAllowed();
  }
}

Reply StreamOutAsyncIdleState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst: {
      const int bytes = command.get<Tag::burst>();
      Reply reply = LoggedBurst(worker_, bytes);
      // A request of 4096 bytes with 4096 consumed leads to Active; with only 1024 consumed it
      // leads to Transferring, where further bursts are refused until buffer space is reported.
      if (reply.fmqByteCount == bytes) {
        GoTo<StreamOutAsyncActiveState>();
      } else {
        GoTo<StreamOutAsyncTransferringState>();
      }
      return reply;
    }
    case Tag::standby:
      GoTo<StreamOutAsyncStandbyState>();
      return worker_.StopStream();
    default:
      return NotAllowed();
  }
}

Reply StreamOutAsyncActiveState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst: {
      const int bytes = command.get<Tag::burst>();
      Reply reply = LoggedBurst(worker_, bytes);
      // Only a short burst leaves Active; a complete one needs no transition.
      if (reply.fmqByteCount != bytes) GoTo<StreamOutAsyncTransferringState>();
      return reply;
    }
    case Tag::drain:
      if (!IsDrainMode(command.get<Tag::drain>())) return worker_.BuildReply(-22, 0);
      GoTo<StreamOutAsyncDrainingState>();
      return StartDrain(worker_, command.get<Tag::drain>());
    case Tag::pause:
      GoTo<StreamOutAsyncPausedState>();
      return worker_.Pause();
    default:
      return NotAllowed();
  }
}

Reply StreamOutAsyncTransferringState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst:
      // The refused burst still has its data in the queue, so the queue is emptied before
      // NotAllowed is returned.
      worker_.FlushDataQueue();
      return NotAllowed();
    case Tag::drain:
      if (!IsDrainMode(command.get<Tag::drain>())) return worker_.BuildReply(-22, 0);
      GoTo<StreamOutAsyncDrainingState>();
      return StartDrain(worker_, command.get<Tag::drain>());
    case Tag::pause:
      GoTo<StreamOutAsyncTransferPausedState>();
      return worker_.Pause();
    default:
      return NotAllowed();
  }
}

// Unlike ProcessCommand, this hands the successor back to its caller instead of using GoTo. Any
// event but kWaitForBufferDone yields nullptr, meaning that no new state is offered, so a drain
// event has no effect here.
std::unique_ptr<CommandWorkerState> StreamOutAsyncTransferringState::UpdateStateByAsyncDone(
    AsyncDone done) {
  if (done == AsyncDone::kWaitForBufferDone) return Make<StreamOutAsyncActiveState>(worker_);
  return nullptr;
}

Reply StreamOutAsyncTransferPausedState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      GoTo<StreamOutAsyncTransferringState>();
      return worker_.Resume();
    case Tag::burst:
      worker_.FlushDataQueue();
      return NotAllowed();
    case Tag::drain: {
      if (!IsDrainMode(command.get<Tag::drain>())) return worker_.BuildReply(-22, 0);
      // The paused stream has to run again before it can drain. Resume() is checked before GoTo,
      // so if it fails the stream stays in TransferPaused and the stored drain mode is not
      // changed.
      Reply resumed = worker_.Resume();
      if (resumed.status != 0) return resumed;
      GoTo<StreamOutAsyncDrainingState>();
      return StartDrain(worker_, command.get<Tag::drain>());
    }
    case Tag::flush:
      GoTo<StreamOutAsyncIdleState>();
      return worker_.Flush();
    default:
      return NotAllowed();
  }
}

Reply StreamOutAsyncPausedState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      GoTo<StreamOutAsyncActiveState>();
      return worker_.Resume();
    case Tag::flush:
      GoTo<StreamOutAsyncIdleState>();
      return worker_.Flush();
    // The data is thrown away as in Transferring, but the burst is answered with BuildReply(0, 0)
    // instead of NotAllowed, so the client may keep sending while paused.
    case Tag::burst:
      worker_.FlushDataQueue();
      return worker_.BuildReply(0, 0);
    default:
      return NotAllowed();
  }
}

Reply StreamOutAsyncDrainingState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst:
      GoTo<StreamOutAsyncActiveState>();
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::pause:
      GoTo<StreamOutAsyncDrainPausedState>();
      return worker_.Pause();
    default:
      return NotAllowed();
  }
}

std::unique_ptr<CommandWorkerState> StreamOutAsyncDrainingState::UpdateStateByAsyncDone(
    AsyncDone done) {
  // A partial and a full drain both end in Idle, so the drain mode needs no look here. A
  // buffer-space event yields nullptr and leaves the drain going.
  if (done == AsyncDone::kPartialDrainDone || done == AsyncDone::kDrainDone) {
    return Make<StreamOutAsyncIdleState>(worker_);
  }
  return nullptr;
}

Reply StreamOutAsyncDrainPausedState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start: {
      // Resume comes first and must succeed, otherwise the state remains DrainPaused and the
      // client can send start again.
      Reply resumed = worker_.Resume();
      if (resumed.status != 0) return resumed;
      GoTo<StreamOutAsyncDrainingState>();
      return worker_.Drain();  // with the stored mode
    }
    case Tag::burst: {
      Reply reply = worker_.Burst(command.get<Tag::burst>());
      // New data turns the interrupted drain into an interrupted transfer: after an accepted
      // burst, start leads to Transferring instead of back to Draining. A failed burst keeps
      // DrainPaused.
      if (reply.status == 0) GoTo<StreamOutAsyncTransferPausedState>();
      return reply;
    }
    case Tag::flush:
      GoTo<StreamOutAsyncIdleState>();
      return worker_.Flush();
    default:
      return NotAllowed();
  }
}

// There is no GoTo here, so no command leads out of this state.
Reply StreamOutAsyncErrorState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  return NotAllowed();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
