#pragma once

#include <cstdint>
#include <optional>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// A stream whose audio goes through a buffer shared with the client.
class MmapStreamInterface {
 public:
  struct SharedBuffer {
    int32_t fd = -1;           // a duplicate owned by the caller
    int64_t buffer_size = 0;   // bytes
    int64_t burst_size = 0;    // frames
    int32_t flags = 0;         // 1: DMA-BUF buffer, 0: the PCM's own buffer
  };

  virtual ~MmapStreamInterface() = default;
  virtual std::optional<SharedBuffer> CreateSharedBuffer() = 0;
  virtual bool GetHardwarePosition(int64_t& frames, int64_t& time_ns) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
