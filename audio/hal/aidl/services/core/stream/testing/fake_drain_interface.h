#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "audio/hal/aidl/audio/stream/drain_interface.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// Drain interface whose calls answer `result` and, while held, block until
// Release(). Counts the calls and tells when one is blocked. Thread-safe.
class FakeDrainInterface : public audio::DrainInterface {
 public:
  int32_t WaitForBuffer() override { return Call(); }
  int32_t Drain() override { return Call(); }
  int32_t PartialDrain() override { return Call(); }
  int32_t WaitForEndOfStream() override { return Call(); }

  void SetResult(int32_t result) {
    std::lock_guard lock(mutex_);
    result_ = result;
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until a call blocks on the hold.
  bool WaitUntilBlocked() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return blocked_; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  int32_t Call() {
    std::unique_lock lock(mutex_);
    ++calls_;
    blocked_ = held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    blocked_ = false;
    return result_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t result_ = kDone;
  bool held_ = false;
  bool blocked_ = false;
  int calls_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
