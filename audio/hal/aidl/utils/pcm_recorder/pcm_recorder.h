#pragma once

#include <android-base/thread_annotations.h>
#include <android-base/unique_fd.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::utils {

// Writes the raw PCM of a stream's bursts to a file (a device path, e.g.
// "/data/vendor/audio/primary-playback.pcm"), at most `max_bytes`. Start()
// truncates the file; bursts handed in while stopped are dropped.
// Record() runs on the burst thread: it never waits for Start() or Stop()
// (a burst that meets one is dropped) and allocates nothing.
class PcmRecorder {
 public:
  PcmRecorder(std::string device_path, size_t max_bytes);
  ~PcmRecorder();
  PcmRecorder(const PcmRecorder&) = delete;
  PcmRecorder& operator=(const PcmRecorder&) = delete;

  bool Start();
  void Stop();
  bool IsStarted() const;
  // Bytes written to the file; never more than the limit.
  size_t Record(const void* data, size_t bytes);
  size_t recorded_bytes() const;
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  const size_t max_bytes_;
  mutable std::mutex mutex_;
  android::base::unique_fd fd_ GUARDED_BY(mutex_);
  size_t recorded_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
