#pragma once

#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <mutex>

#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util::testing {

// Holds every kill() until Release(), then sends it: a restart timed by a
// short delay then ends the process only after the work it must follow, however
// slow the machine. Installed while in scope; meant for a forked child that
// ends by the kill.
class HeldKill : public SystemCallWrapper {
 public:
  HeldKill() { SetWrapperForTesting(this); }
  ~HeldKill() override { SetWrapperForTesting(nullptr); }
  int Kill(pid_t pid, int sig) override {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      released_cv_.wait(lock, [this] { return released_; });
    }
    return ::kill(pid, sig);
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace bluetooth_hal::util::testing
