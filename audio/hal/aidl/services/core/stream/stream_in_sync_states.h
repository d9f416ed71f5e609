/*
 * Declares the command-handling classes for the states of synchronous capture. The macro gives
 * them one shape, so they differ only in descriptor state, name and ProcessCommand body.
 */
#pragma once

#include "audio/hal/aidl/services/core/stream/command_worker_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Synchronous capture: Standby -start-> Idle -burst-> Active; Active
// -pause-> Paused -flush-> Standby; Active -drain(unspecified)-> Draining.
#define STREAM_IN_STATE(Class, Value)                                            \
  class Class : public CommandWorkerState {                                      \
   public:                                                                       \
    explicit Class(CommandWorkerOperations& worker)                              \
        : CommandWorkerState(worker, StreamDescriptor::State::Value, #Class) {}  \
    Reply ProcessCommand(const Command& command) override;                       \
  };
// This line makes a class that passes State::STANDBY and the text "StreamInStandbyState" to the
// CommandWorkerState constructor.
STREAM_IN_STATE(StreamInStandbyState, STANDBY)
STREAM_IN_STATE(StreamInIdleState, IDLE)
STREAM_IN_STATE(StreamInActiveState, ACTIVE)
STREAM_IN_STATE(StreamInPausedState, PAUSED)
STREAM_IN_STATE(StreamInDrainingState, DRAINING)
#undef STREAM_IN_STATE

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
