#pragma once

#include "audio/hal/aidl/audio/stream/mmap_stream_interface.h"
#include "audio/hal/aidl/audio/stream/offload/tinycompress_driver_operations.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// "mmap-pcm-offload-playback": the client writes PCM straight into an 8 MiB
// DMA-BUF buffer shared with the DSP; the driver opens the compress device in
// MMAP offload mode, starts (one-frame write), pauses and reports the
// decoder's position. Threads as for TinycompressDriverOperations.
class MmapPcmOffloadDriverOperations : public TinycompressDriverOperations,
                                       public MmapStreamInterface {
 public:
  static constexpr size_t kBufferBytes = 8388608;

  using TinycompressDriverOperations::TinycompressDriverOperations;
  ~MmapPcmOffloadDriverOperations() override;

  void Dump(const utils::DumpsysInfo& info) override;
  // First start: one frame from the shared buffer through Write (which
  // starts the DSP stream); later starts resume.
  bool Start() override;
  // Pauses; the device stays open until destruction.
  bool Stop() override;
  std::string ToYaml() override;

  std::optional<SharedBuffer> CreateSharedBuffer() override;
  bool GetHardwarePosition(int64_t& frames, int64_t& time_ns) override;

 private:
  int32_t exclusive_fd_ GUARDED_BY(mutex_) = -1;
  uint8_t* buffer_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
