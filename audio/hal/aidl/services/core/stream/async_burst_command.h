#pragma once

#include <memory>

#include "audio/hal/aidl/services/core/stream/async_worker.h"
#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Asynchronous playback: moves the queued data into the driver's
// non-blocking write and leaves every wait to the async worker (not owned,
// outlives the command). A partial write asks the worker to wait for buffer
// space; a failed write reports an error through it. Runs on the command
// worker's thread; bursts larger than the staging buffer are clipped to it.
class OutputAsyncBurstCommand : public OutputBurstCommand {
 public:
  OutputAsyncBurstCommand(audio::Stream& stream, Queues::DataMQ* data_queue,
                          std::unique_ptr<utils::PcmRecorder> recorder,
                          AsyncWorker* async_worker);
  // Always true; `transferred` is what the driver took.
  bool Burst(int bytes, bool drop, int& transferred) override;

 private:
  AsyncWorker* const async_worker_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
