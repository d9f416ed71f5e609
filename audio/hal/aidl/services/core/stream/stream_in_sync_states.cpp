// Decides, for each state of synchronous capture, which commands are accepted, which state follows
// and what the worker does. An accepted command selects the next state with GoTo, if it changes,
// before the worker is called or the reply is built. StartStream runs only on the way out of
// Standby and StopStream only on the way back into it; other commands end in NotAllowed.
#define LOG_TAG "ASvc::StreamInSyncStates"

#include "audio/hal/aidl/services/core/stream/stream_in_sync_states.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

using Tag = CommandWorkerState::Command::Tag;
using DrainMode = CommandWorkerState::StreamDescriptor::DrainMode;

CommandWorkerState::Reply StreamInStandbyState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  if (command.getTag() == Tag::start) {
    GoTo<StreamInIdleState>();
    return worker_.StartStream();
  }
  return NotAllowed();
}

CommandWorkerState::Reply StreamInIdleState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst:
      GoTo<StreamInActiveState>();
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::standby:
      // `start` brought the capture device and its route up: standby takes them down.
      GoTo<StreamInStandbyState>();
      return worker_.StopStream();
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamInActiveState::ProcessCommand(const Command& command) {
  // Bursts repeat in this state, so they are logged at VERBOSE rather than INFO.
  LogCommand(android::base::VERBOSE, command);
  switch (command.getTag()) {
    case Tag::burst:
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::drain:
      // Capture accepts only the unspecified drain mode; another mode is answered with -22 and the
      // state stays Active.
      if (command.get<Tag::drain>() != DrainMode::DRAIN_UNSPECIFIED) {
        return worker_.BuildReply(-22, 0);
      }
      GoTo<StreamInDrainingState>();
      return worker_.BuildReply(0, 0);
    case Tag::pause:
      GoTo<StreamInPausedState>();
      return worker_.BuildReply(0, 0);
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamInPausedState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::burst:
      GoTo<StreamInActiveState>();
      return worker_.Burst(command.get<Tag::burst>());
    case Tag::flush:
      // A flush ends in Standby, so the stream is stopped as well and capturing again needs a new
      // start.
      GoTo<StreamInStandbyState>();
      return worker_.StopStream();
    default:
      return NotAllowed();
  }
}

CommandWorkerState::Reply StreamInDrainingState::ProcessCommand(const Command& command) {
  LogCommand(android::base::INFO, command);
  switch (command.getTag()) {
    case Tag::start:
      // Entering Draining did not stop the stream, so going back to Active needs no StartStream.
      GoTo<StreamInActiveState>();
      return worker_.BuildReply(0, 0);
    case Tag::burst:
      return worker_.BuildReply(0, 0);  // draining: no data moved
    default:
      return NotAllowed();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
