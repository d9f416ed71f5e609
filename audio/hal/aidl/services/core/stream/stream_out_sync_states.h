#pragma once

#include "audio/hal/aidl/services/core/stream/command_worker_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Synchronous playback: Standby -start-> Idle -burst(starts)-> Active;
// Active -pause-> Paused -start-> Active; Active -drain(all, early)-> Idle;
// Paused -flush-> Idle. A burst in Standby or Paused discards the queued data.
#define STREAM_OUT_STATE(Class, Value)                                           \
  class Class : public CommandWorkerState {                                      \
   public:                                                                       \
    explicit Class(CommandWorkerOperations& worker)                              \
        : CommandWorkerState(worker, StreamDescriptor::State::Value, #Class) {}  \
    Reply ProcessCommand(const Command& command) override;                       \
  };
STREAM_OUT_STATE(StreamOutStandbyState, STANDBY)
STREAM_OUT_STATE(StreamOutIdleState, IDLE)
STREAM_OUT_STATE(StreamOutActiveState, ACTIVE)
STREAM_OUT_STATE(StreamOutPausedState, PAUSED)
#undef STREAM_OUT_STATE

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
