// Runs work on an owned thread that sleeps until it is notified, stopped or its interval runs out.
// The flags change under the mutex that the wait uses, so no wakeup is missed. Posting builds on
// this by storing a closure first and notifying after.
#define LOG_TAG "AUtl::RepeatedThread"

#include "audio/hal/aidl/utils/adaptedinfo/repeated_thread.h"

#include <android-base/logging.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo {

RepeatedThread::RepeatedThread(unsigned priority, unsigned interval_ms, std::string name)
    : priority_(priority), interval_ms_(interval_ms), name_(std::move(name)) {
  thread_ = std::thread(&RepeatedThread::Run, this);
}

RepeatedThread::~RepeatedThread() { Stop(); }

void RepeatedThread::Notify() {
  std::lock_guard lock(mutex_);
  pending_ = true;
  cv_.notify_all();
}

void RepeatedThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  // A repeated Stop() finds nothing to join, and a Stop() from inside an action skips the join,
  // since a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RepeatedThread::Run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  if (priority_ != 0 && setpriority(PRIO_PROCESS, gettid(), static_cast<int>(priority_)) != 0) {
    PLOG(DEBUG) << __func__ << ": " << name_ << " keeps its priority";
  }
  std::unique_lock lock(mutex_);
  while (true) {
    auto ready = [this] { return pending_ || stop_; };
    if (interval_ms_ == 0) {
      cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(interval_ms_), ready)) {
      pending_ = true;  // the interval elapsed
    }
    if (stop_) return;
    pending_ = false;
    // Unlocked so that Notify() can set pending_ again during the action, which gives one more
    // run.
    lock.unlock();
    ClientAction();
    lock.lock();
  }
}

void EventThread::Post(std::function<void()> event) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(event));
  }
  Notify();
}

void EventThread::ClientAction() {
  while (true) {
    std::function<void()> event;
    {
      std::lock_guard lock(queue_mutex_);
      // Several posts can share one run, so the queue is drained until empty.
      if (queue_.empty()) return;
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called without the lock, so an event may post another.
    event();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo
