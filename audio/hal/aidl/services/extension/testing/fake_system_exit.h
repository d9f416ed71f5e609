#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "audio/hal/aidl/services/extension/restart_worker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension::testing {

// Counts exits instead of ending the process; WaitForExit lets a test wait
// for the restart task to reach its exit.
class FakeSystemExit : public internal::SystemExit {
 public:
  void Exit() const override {
    std::lock_guard lock(mutex_);
    ++exits_;
    condition_.notify_all();
  }
  // True once Exit() was called (gives up after `limit` so a fault fails
  // the test instead of hanging it).
  bool WaitForExit(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, limit, [this] { return exits_ > 0; });
  }
  int exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable condition_;
  mutable int exits_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension::testing
