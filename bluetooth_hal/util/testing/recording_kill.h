/*
 * Captures the pid and signal of each kill() in call order, so a test can check a process-ending
 * path and carry on; the other system calls still reach the real implementation.
 */
#pragma once

#include <sys/types.h>

#include <mutex>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util::testing {

// Records kill() instead of killing the test; installed while in scope.
class RecordingKill : public SystemCallWrapper {
 public:
  RecordingKill() { SetWrapperForTesting(this); }
  ~RecordingKill() override { SetWrapperForTesting(nullptr); }
  int Kill(pid_t pid, int sig) override {
    std::lock_guard<std::mutex> lock(mutex_);
    kills_.emplace_back(pid, sig);
    // Zero is kill()'s success value, so the caller continues as if the signal had been sent.
    return 0;
  }
  std::vector<std::pair<pid_t, int>> Kills() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kills_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<pid_t, int>> kills_;
};

}  // namespace bluetooth_hal::util::testing
