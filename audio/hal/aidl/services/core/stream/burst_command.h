#pragma once

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Moves the bytes of one burst between a stream's data queue and its
// driver. Called on the thread that serves the stream's commands.
class BurstCommand {
 public:
  virtual ~BurstCommand() = default;
  // Transfers up to `bytes`; with `drop` the driver is asked to drop them
  // instead. `transferred` receives the byte count to report to the client.
  virtual bool Burst(int bytes, bool drop, int& transferred) = 0;
  // Discards what the client queued; answers the discarded byte count.
  virtual int FlushDataQueue() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
