#pragma once

#include <memory>

#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Moves the bytes of one burst between a stream's data queue and its
// driver. Called on the thread that serves the stream's commands.
//
// The recorder controls may be called from any thread while bursts run; a
// command that moves no data has no recorder and ignores them.
class BurstCommand {
 public:
  virtual ~BurstCommand() = default;
  // Transfers up to `bytes`; with `drop` the driver is asked to drop them
  // instead. `transferred` receives the byte count to report to the client.
  virtual bool Burst(int bytes, bool drop, int& transferred) = 0;
  // Discards what the client queued; answers the discarded byte count.
  virtual int FlushDataQueue() = 0;

  // Replaces the PCM recorder (null: none); the old one is destroyed.
  virtual void SetRecorder(std::unique_ptr<utils::PcmRecorder>) {}
  // False when there is no recorder or it could not start.
  virtual bool StartRecorder() { return false; }
  virtual void StopRecorder() {}
  virtual bool HasRecorder() { return false; }
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
