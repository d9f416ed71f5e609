// Runs process() on a worker thread, steered by flags that mutex_ guards and cv_ announces.
// createThread launches Loop, which sleeps until startThread; stopThread parks it before its next
// pass without waiting for the current one. destroyThread ends and joins it, after which
// createThread works again.
#define LOG_TAG "EffectThread"

#include "effect-impl/EffectThread.h"

#include <android-base/logging.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace aidl::android::hardware::audio::effect {

EffectThread::~EffectThread() { destroyThread(); }

bool EffectThread::createThread(const std::string& name, int priority) {
  std::lock_guard lock(mutex_);
  if (created_) {
    LOG(WARNING) << __func__ << ": " << name << " already created";
    return false;
  }
  created_ = true;
  exit_ = false;
  running_ = false;
  thread_ = std::thread(&EffectThread::Loop, this, name, priority);
  return true;
}

bool EffectThread::startThread() {
  std::lock_guard lock(mutex_);
  if (!created_) return false;
  running_ = true;
  cv_.notify_all();
  return true;
}

bool EffectThread::stopThread() {
  std::lock_guard lock(mutex_);
  if (!created_) return false;
  running_ = false;
  cv_.notify_all();
  return true;
}

void EffectThread::destroyThread() {
  {
    std::lock_guard lock(mutex_);
    if (!created_) return;
    exit_ = true;
    running_ = false;
    cv_.notify_all();
  }
  // Joined without the lock, since Loop needs mutex_ to see exit_. created_ stays true until the
  // join is over, so createThread can't assign over a joinable thread, which would terminate the
  // program.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  created_ = false;
}

void EffectThread::Loop(std::string name, int priority) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), priority) != 0) {
    PLOG(DEBUG) << name << ": priority " << priority << " not set";
  }
  while (true) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return running_ || exit_; });
      if (exit_) return;
    }
    // Runs unlocked, so stopThread and destroyThread can set their flags meanwhile.
    process();
  }
}

}  // namespace aidl::android::hardware::audio::effect
