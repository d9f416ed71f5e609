#pragma once

#include <android-base/thread_annotations.h>

#include <mutex>
#include <string>

namespace vendor::zorbel::quenlith::audio::hal::utils {

// A named kernel wake lock: Acquire() writes the name to
// "/sys/power/wake_lock", Release() to "/sys/power/wake_unlock". Acquiring a
// held lock or releasing a free one does nothing; destruction releases it.
// Thread-safe.
class WakeLock {
 public:
  explicit WakeLock(std::string name);
  ~WakeLock();
  WakeLock(const WakeLock&) = delete;
  WakeLock& operator=(const WakeLock&) = delete;

  bool Acquire();
  bool Release();
  bool IsHeld() const;
  const std::string& name() const { return name_; }

 private:
  bool WriteLocked(const char* node) REQUIRES(mutex_);

  const std::string name_;
  mutable std::mutex mutex_;
  bool held_ GUARDED_BY(mutex_) = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
