#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/services/core/stream/burst_command.h"
#include "audio/hal/aidl/services/core/stream/queues.h"
#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Shared state of the synchronous burst commands: the stream, its data queue
// (not owned), a staging buffer as large as the data queue and an optional
// PCM recorder that sees every transferred buffer. A burst larger than the
// staging buffer is clipped to it, so neither the buffer nor the driver's
// read or write ever runs past its end. Nothing is allocated per burst.
//
// The recorder may be swapped, started or stopped from other threads while
// bursts run: those take the recorder mutex, and a burst only tries it, so
// the burst thread never waits for them (the burst that meets one of them is
// not recorded).
class DataQueueBurstCommand : public BurstCommand {
 public:
  DataQueueBurstCommand(audio::Stream& stream, Queues::DataMQ* data_queue,
                        std::unique_ptr<utils::PcmRecorder> recorder);

  size_t staging_size() const { return buffer_.size(); }

  void SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder) override;
  bool StartRecorder() override;
  void StopRecorder() override;
  bool HasRecorder() override;

 protected:
  // `bytes` limited to the staging buffer (negative counts become 0).
  int ClipToBuffer(int bytes) const;
  void Record(int bytes);

  audio::Stream& stream_;
  Queues::DataMQ* const data_queue_;
  std::vector<int8_t> buffer_;

 private:
  std::mutex recorder_mutex_;
  std::unique_ptr<utils::PcmRecorder> recorder_ GUARDED_BY(recorder_mutex_);
};

// Capture: driver read into the staging buffer, then into the data queue.
class InputBurstCommand : public DataQueueBurstCommand {
 public:
  // A client asks for no more than it has room for, so the write never
  // waits in practice; one that does not read gets no data rather than a
  // worker blocked forever.
  static constexpr int64_t kDataWriteTimeoutNs = 1'000'000'000;
  using DataQueueBurstCommand::DataQueueBurstCommand;
  bool Burst(int bytes, bool drop, int& transferred) override;
  int FlushDataQueue() override { return 0; }
};

// Playback: the data queue into the staging buffer, then the driver write.
class OutputBurstCommand : public DataQueueBurstCommand {
 public:
  using DataQueueBurstCommand::DataQueueBurstCommand;
  bool Burst(int bytes, bool drop, int& transferred) override;
  int FlushDataQueue() override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
