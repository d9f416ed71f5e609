// Runs a derived class's ThreadLoop() on one owned thread until told to stop. Start() and Stop()
// hold the same mutex, and whether thread_ is joinable, not running_, decides if a worker exists.
// The two atomics carry the state to the worker and to readers that take no lock. A stop sets the
// flag, wakes the loop and joins, in that order.
#define LOG_TAG "AUtl::Worker"

#include "audio/hal/aidl/utils/worker/worker.h"

#include <android-base/logging.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::worker {

Worker::Worker(std::string name, int priority) : name_(std::move(name)), priority_(priority) {}

Worker::~Worker() {
  std::lock_guard lock(mutex_);
  CHECK(!thread_.joinable()) << __func__ << ": " << name_
                             << " still runs; the derived class must Stop() it";
}

void Worker::Dump(const dumpsys::DumpsysInfo& info) {
  dumpsys::Dumpsys(info, LOG_TAG) << "Worker " << name_ << ": priority " << priority_ << ", "
                                  << (running_ ? "running" : "stopped");
}

std::string Worker::ToYaml() {
  dumpsys::YamlMapping mapping;
  mapping.Put("Name", name_);
  mapping.Put("Priority", priority_);
  mapping.Put("Running", running_.load());
  return mapping.ToString();
}

bool Worker::Start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) {
    LOG(WARNING) << __func__ << ": " << name_ << " has already been started";
    return false;
  }
  // Cleared before the thread exists: a flag left over from an earlier Stop() would end Run() at
  // once.
  stop_requested_ = false;
  running_ = true;
  thread_ = std::thread(&Worker::Run, this);
  return true;
}

void Worker::Stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  CHECK(thread_.get_id() != std::this_thread::get_id())
      << __func__ << ": " << name_ << " cannot stop itself";
  // Set before NotifyStop(), so that a ThreadLoop() woken by it finds the flag when Run() tests
  // it; in the other order the worker could block again with nothing left to wake it.
  stop_requested_ = true;
  NotifyStop();
  thread_.join();
  running_ = false;
}

void Worker::Run() {
  // Thread names are limited to 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  if (priority_ != 0 && setpriority(PRIO_PROCESS, gettid(), priority_) != 0) {
    PLOG(DEBUG) << __func__ << ": " << name_ << " keeps its priority, cannot set " << priority_;
  }
  while (!stop_requested_) ThreadLoop();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::worker
