// Shares a DMA-BUF buffer with the client and controls the compress device around it, so that
// sample data does not pass through Write except for the single frame that starts the DSP.
// CreateSharedBuffer comes first: it opens the device and maps the buffer Start needs. Stop merely
// pauses, which is why a later Start resumes. The base class's mutex guards the buffer too and is
// not recursive, so it is released before calling base methods that lock it themselves.
#define LOG_TAG "AHal::TinycompressDriverOperations"

#include "audio/hal/aidl/audio/stream/offload/mmap_pcm_offload_driver_operations.h"

#include <BufferAllocator/BufferAllocator.h>
#include <android-base/logging.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

MmapPcmOffloadDriverOperations::~MmapPcmOffloadDriverOperations() {
  {
    // The block ends the lock before CloseCompress, which takes the same mutex and would otherwise
    // deadlock.
    std::lock_guard lock(mutex_);
    if (buffer_ != nullptr) munmap(buffer_, kBufferBytes);
    buffer_ = nullptr;
    if (exclusive_fd_ >= 0) close(exclusive_fd_);
    exclusive_fd_ = -1;
  }
  CloseCompress();
  mixer_.SetIntegerValue(kMmapOffloadEnableControl, 0);
}

std::optional<MmapStreamInterface::SharedBuffer> MmapPcmOffloadDriverOperations::CreateSharedBuffer() {
  std::lock_guard lock(mutex_);
  // The mode is switched on before the open, and the destructor switches it off after the close.
  mixer_.SetIntegerValue(kMmapOffloadEnableControl, 1);
  // An already open device makes this fail, so a second call leaves the first buffer in place.
  if (!OpenCompressLocked()) return std::nullopt;
  BufferAllocator allocator;
  exclusive_fd_ = allocator.Alloc("aaudio_offload_heap", kBufferBytes, 0);
  if (exclusive_fd_ < 0) {
    LOG(ERROR) << __func__ << ": failed to allocate the buffer";
    return std::nullopt;
  }
  LOG(INFO) << __func__ << ": exclusive_fd_ " << exclusive_fd_;
  void* area = mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, MAP_SHARED, exclusive_fd_, 0);
  if (area == MAP_FAILED) {
    buffer_ = nullptr;
    close(exclusive_fd_);
    exclusive_fd_ = -1;
    LOG(ERROR) << __func__ << ": unable to mmap";
    return std::nullopt;
  }
  buffer_ = static_cast<uint8_t*>(area);
  memset(buffer_, 0, kBufferBytes);
  SharedBuffer shared;
  // The client owns the duplicate; the driver keeps its own descriptor until destruction.
  shared.fd = dup(exclusive_fd_);
  shared.buffer_size = kBufferBytes;
  // A burst is 20 ms, or 960 frames at 48000 Hz.
  shared.burst_size = sample_rate_ / 50;
  shared.flags = 1;
  return shared;
}

bool MmapPcmOffloadDriverOperations::Start() {
  if (started_) return Resume();
  uint8_t* buffer = nullptr;
  {
    std::lock_guard lock(mutex_);
    buffer = buffer_;
  }
  const int frame_size = GetFrameSize();
  // For stereo INT_16_BIT this writes 4 bytes. Without a shared buffer Write gets null and answers
  // a negative errno, so the start fails.
  return Write(buffer, frame_size) == frame_size;
}

bool MmapPcmOffloadDriverOperations::Stop() { return Pause(); }

bool MmapPcmOffloadDriverOperations::GetHardwarePosition(int64_t& frames, int64_t& time_ns) {
  int64_t position = 0;
  if (mixer_.GetByteArray(kDecoderPositionControl, &position, sizeof(position))) {
    frames = position;
    timespec ts{};
    time_ns = clock_gettime(CLOCK_MONOTONIC, &ts) == 0
                  ? static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec
                  : -1;
  } else {
    if (!GetPosition(frames, time_ns)) return false;
    // The fallback position is moved 200 ms ahead, 9600 frames at 48000 Hz, to stand in for the
    // decoder's position.
    frames += sample_rate_ / 5;
  }
  LOG(DEBUG) << __func__ << ": hardware_pointer " << frames << ", time_ns " << time_ns;
  return true;
}

void MmapPcmOffloadDriverOperations::Dump(const utils::DumpsysInfo& info) {
  // DumpFields takes the mutex itself, so it has to run before the lock below.
  DumpFields(info);
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info.Deeper(4), "AHal::TinycompressDriverOperations") << "Fd: " << exclusive_fd_;
}

std::string MmapPcmOffloadDriverOperations::ToYaml() {
  std::lock_guard lock(mutex_);
  utils::YamlMapping yaml;
  // PutYamlFields, unlike DumpFields, does not lock and relies on the mutex held here.
  PutYamlFields(yaml);
  yaml.Put("DMA buf fd", exclusive_fd_);
  return yaml.ToString();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
