// Decides what each client command does to blocking playback, where a transition is complete when
// ProcessCommand returns and no later event is awaited. A state names its successor with GoTo and
// returns the reply of the shared worker, or NotAllowed for a command it has no case for. The
// driver is started late: start in Standby only changes the state, and the first burst in Idle
// calls StartStream. Pause and drain both stop the stream, so playing on needs another
// StartStream.
#define LOG_TAG "ASvc::StreamOutSyncStates"

#include "audio/hal/aidl/services/core/stream/stream_out_sync_states.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using Tag = CommandWorkerState::Command::Tag;
using DrainMode = CommandWorkerState::StreamDescriptor::DrainMode;

CommandWorkerState::Reply StreamOutStandbyState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      GoTo<StreamOutIdleState>();
      return worker_.BuildReply(0, 0);
    case Tag::burst:
      // These bytes will not be played, so they are removed; left in the queue they would come out
      // ahead of the next burst.
      worker_.FlushDataQueue();
      GoTo<StreamOutPausedState>();
      return worker_.BuildReply(0, 0);
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamOutIdleState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst:
      // The stream has to be started before the burst that follows can be written. The move to
      // Active does not depend on either result.
      worker_.StartStream();  // its reply is replaced by the burst's
      GoTo<StreamOutActiveState>();
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::standby:
      GoTo<StreamOutStandbyState>();
      return worker_.BuildReply(0, 0);
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamOutActiveState::ProcessCommand(const Command& command) {
  // Steady playback sends its bursts through this state, hence VERBOSE here and INFO in the other
  // states.
  LogCommand(android::base::VERBOSE, command);
  switch (command.getTag()) {
    case Tag::burst:
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::drain: {
      const DrainMode mode = command.get<Tag::drain>();
      // The mode is tested before GoTo, so an unsupported one gets -22 while the stream stays
      // Active and keeps running.
      if (mode != DrainMode::DRAIN_ALL && mode != DrainMode::DRAIN_EARLY_NOTIFY) {
        return worker_.BuildReply(-22, 0);
      }
      GoTo<StreamOutIdleState>();
      return worker_.StopStream();
    }
    case Tag::pause:
      GoTo<StreamOutPausedState>();
      return worker_.StopStream();
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamOutPausedState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      GoTo<StreamOutActiveState>();
      return worker_.StartStream();
    case Tag::flush:
      GoTo<StreamOutIdleState>();
      return worker_.Flush();
    case Tag::burst:
      // Emptying the queue keeps paused data from being played after a later start.
      worker_.FlushDataQueue();
      return worker_.BuildReply(0, 0);
    default:
      return NotAllowed();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
