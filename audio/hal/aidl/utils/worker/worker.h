#pragma once

#include <android-base/thread_annotations.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::worker {

// Base of the service's long-lived worker threads. Start() runs one thread,
// named as given and at the given priority (nice value), that calls
// ThreadLoop() back to back until Stop(). Stop() calls NotifyStop(), which
// must make a ThreadLoop() blocked on its own queue, condition or file return
// at once, then joins the thread.
//
// Start() and Stop() are called from the owner's thread, never from the
// worker itself. A derived class calls Stop() in its destructor: the base
// destructor finds the thread already ended.
class Worker {
 public:
  Worker(std::string name, int priority);
  virtual ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  virtual void Dump(const dumpsys::DumpsysInfo& info);
  virtual void NotifyStop() = 0;
  virtual void ThreadLoop() = 0;
  virtual std::string ToYaml();

  // False when the worker runs already.
  bool Start();
  // Stops and joins; does nothing when not running.
  void Stop();

  const std::string& name() const { return name_; }
  int priority() const { return priority_; }
  bool IsRunning() const { return running_; }
  // True once Stop() began; ThreadLoop() may check it.
  bool IsStopRequested() const { return stop_requested_; }

 private:
  void Run();

  const std::string name_;
  const int priority_;
  std::mutex mutex_;  // serialises Start() and Stop()
  std::thread thread_ GUARDED_BY(mutex_);
  std::atomic<bool> running_ = false;
  std::atomic<bool> stop_requested_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::worker
