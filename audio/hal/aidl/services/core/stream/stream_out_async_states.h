#pragma once

#include "audio/hal/aidl/services/core/stream/command_worker_state.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Asynchronous (non-blocking) playback for compressed offload with a client
// callback. A burst the driver takes only in part moves to Transferring until
// the async worker reports buffer space; drains complete through the async
// worker as well. Error answers everything with -38.
#define STREAM_OUT_ASYNC_STATE(Class, Value)                                     \
  class Class : public CommandWorkerState {                                      \
   public:                                                                       \
    explicit Class(CommandWorkerOperations& worker)                              \
        : CommandWorkerState(worker, StreamDescriptor::State::Value, #Class) {}  \
    Reply ProcessCommand(const Command& command) override;                       \
  };
STREAM_OUT_ASYNC_STATE(StreamOutAsyncStandbyState, STANDBY)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncIdleState, IDLE)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncActiveState, ACTIVE)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncPausedState, PAUSED)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncDrainPausedState, DRAIN_PAUSED)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncTransferPausedState, TRANSFER_PAUSED)
STREAM_OUT_ASYNC_STATE(StreamOutAsyncErrorState, ERROR)
#undef STREAM_OUT_ASYNC_STATE

// Leaves for Idle when the async worker reports a finished drain.
class StreamOutAsyncDrainingState : public CommandWorkerState {
 public:
  explicit StreamOutAsyncDrainingState(CommandWorkerOperations& worker)
      : CommandWorkerState(worker, StreamDescriptor::State::DRAINING,
                           "StreamOutAsyncDrainingState") {}
  Reply ProcessCommand(const Command& command) override;
  std::unique_ptr<CommandWorkerState> UpdateStateByAsyncDone(AsyncDone done) override;
};

// Back to Active when the async worker reports buffer space.
class StreamOutAsyncTransferringState : public CommandWorkerState {
 public:
  explicit StreamOutAsyncTransferringState(CommandWorkerOperations& worker)
      : CommandWorkerState(worker, StreamDescriptor::State::TRANSFERRING,
                           "StreamOutAsyncTransferringState") {}
  Reply ProcessCommand(const Command& command) override;
  std::unique_ptr<CommandWorkerState> UpdateStateByAsyncDone(AsyncDone done) override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
