#pragma once

#include <cstdint>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Blocking waits of an asynchronous (offload) driver, called from the
// stream's async worker. Each answers a DrainResult value.
class DrainInterface {
 public:
  enum DrainResult : int32_t { kDone = 0, kFailed = 1, kPaused = 2 };

  virtual ~DrainInterface() = default;
  virtual int32_t WaitForBuffer() = 0;
  virtual int32_t Drain() = 0;
  virtual int32_t PartialDrain() = 0;
  virtual int32_t WaitForEndOfStream() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
