// Copies audio bursts into a file until a byte limit is reached. The open descriptor doubles as
// the started state: Start() sets it, Stop() clears it, and Record() drops data without it.
#define LOG_TAG "AUtl::PcmRecorder"

#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

PcmRecorder::PcmRecorder(std::string device_path, size_t max_bytes)
    : path_(std::move(device_path)), max_bytes_(max_bytes) {}

PcmRecorder::~PcmRecorder() { Stop(); }

bool PcmRecorder::Start() {
  std::lock_guard lock(mutex_);
  // Calling this while already recording truncates the file and starts over; reset() closes the
  // earlier descriptor.
  fd_.reset(platform::OpenPath(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640));
  recorded_ = 0;
  if (fd_.get() < 0) {
    PLOG(ERROR) << __func__ << ": cannot open " << path_;
    return false;
  }
  LOG(INFO) << __func__ << ": recording to " << path_;
  return true;
}

void PcmRecorder::Stop() {
  std::lock_guard lock(mutex_);
  if (fd_.get() >= 0) LOG(INFO) << __func__ << ": " << recorded_ << " bytes in " << path_;
  fd_.reset();
}

bool PcmRecorder::IsStarted() const {
  std::lock_guard lock(mutex_);
  return fd_.get() >= 0;
}

size_t PcmRecorder::Record(const void* data, size_t bytes) {
  // try_to_lock keeps the burst thread from blocking; if any other method holds the mutex, the
  // burst is dropped.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || fd_.get() < 0 || data == nullptr) return 0;
  // Cannot wrap, because recorded_ grows only by what was written and each write is capped at the
  // remaining room.
  const size_t room = max_bytes_ - recorded_;
  const size_t count = std::min(bytes, room);
  if (count == 0) return 0;
  ssize_t written = write(fd_.get(), data, count);
  if (written <= 0) return 0;
  // A short write counts only for the bytes it took; the rest of the burst is not retried.
  recorded_ += static_cast<size_t>(written);
  return static_cast<size_t>(written);
}

size_t PcmRecorder::recorded_bytes() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
