// Holds a kernel wake lock by writing its name to one node and drops it by writing the same name
// to another. held_ changes only after a write succeeds, so it follows what the kernel was told.
#define LOG_TAG "AUtl::WakeLock"

#include "audio/hal/aidl/utils/wakelock/wake_lock.h"

#include <android-base/logging.h>
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {
constexpr char kWakeLock[] = "/sys/power/wake_lock";
constexpr char kWakeUnlock[] = "/sys/power/wake_unlock";
}  // namespace

WakeLock::WakeLock(std::string name) : name_(std::move(name)) {}

// Writes nothing if the lock is free.
WakeLock::~WakeLock() { Release(); }

bool WakeLock::WriteLocked(const char* node) {
  // No O_CREAT: the nodes belong to the kernel.
  android::base::unique_fd fd(platform::OpenPath(node, O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) {
    PLOG(ERROR) << __func__ << ": cannot open " << node << " for " << name_;
    return false;
  }
  // A short write counts as failure, since part of the name would denote a different lock.
  if (write(fd.get(), name_.data(), name_.size()) != static_cast<ssize_t>(name_.size())) {
    PLOG(ERROR) << __func__ << ": cannot write " << name_ << " to " << node;
    return false;
  }
  return true;
}

bool WakeLock::Acquire() {
  std::lock_guard lock(mutex_);
  if (held_) return true;
  held_ = WriteLocked(kWakeLock);
  return held_;
}

bool WakeLock::Release() {
  std::lock_guard lock(mutex_);
  if (!held_) return true;
  // On failure held_ stays true, so a later Release, or the destructor, tries again.
  if (!WriteLocked(kWakeUnlock)) return false;
  held_ = false;
  return true;
}

bool WakeLock::IsHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
