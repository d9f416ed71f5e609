/*
 * Lets a test wait for stream notifications that arrive on another thread. Each notification
 * raises its own counter under one mutex and wakes the waiters, which compare the sum of the
 * counters with the total they expect.
 */
#pragma once

#include <aidl/android/hardware/audio/core/BnStreamCallback.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// Client stream callback that counts each notification. Thread-safe.
class FakeStreamCallback : public ::aidl::android::hardware::audio::core::BnStreamCallback {
 public:
  ::ndk::ScopedAStatus onTransferReady() override { return Count(transfer_ready_); }
  ::ndk::ScopedAStatus onError() override { return Count(error_); }
  ::ndk::ScopedAStatus onDrainReady() override { return Count(drain_ready_); }

  int transfer_ready() { return Get(transfer_ready_); }
  int error() { return Get(error_); }
  int drain_ready() { return Get(drain_ready_); }
  // Waits until `total` notifications of any kind arrived.
  bool WaitForTotal(int total) {
    std::unique_lock lock(mutex_);
    // The sum counts from construction, so earlier notifications are included: two transfer-ready
    // and one error satisfy a total of 3 at once. More than the total also passes; false means
    // that 5 seconds went by first.
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      return transfer_ready_ + error_ + drain_ready_ >= total;
    });
  }

 private:
  ::ndk::ScopedAStatus Count(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
    return ::ndk::ScopedAStatus::ok();
  }
  // Takes a reference so that the counter is read after the lock is held, not while the argument
  // is passed.
  int Get(int& counter) {
    std::lock_guard lock(mutex_);
    return counter;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int transfer_ready_ = 0;
  int error_ = 0;
  int drain_ready_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
