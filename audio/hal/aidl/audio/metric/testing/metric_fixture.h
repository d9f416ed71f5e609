/*
 * Gives the metric tests a fake wait and a fresh statsd service. RecordingWaiter stores the length
 * of each wait handed to it, so a test can check delays that never take place. MetricSinksTest
 * owns that waiter, the metrics device and the service, and sets the service up again for each
 * test.
 */
#pragma once

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/hal/aidl/audio/metric/tolv_data_adapter/statsd_tolv_data_adapter.h"
#include "platform/binder/binder_testing.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/vorl/sim_vorl_device.h"
#include "platform/stats/stats_service.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::testing {

// Records the waits asked for and returns at once (or when `done()`), so
// retry and queue delays cost no real time.
class RecordingWaiter {
 public:
  tolvdataadapter::StatsdTolvDataAdapter::Waiter AsWaiter() {
    return [this](std::condition_variable&, std::unique_lock<std::mutex>&,
                  std::chrono::milliseconds duration, const std::function<bool()>&) {
      // The condition variable, the caller's lock and the predicate are ignored, so the caller
      // must check its own condition after the return. The callback holds a pointer to this
      // object, which has to outlive it.
      std::lock_guard lock(mutex_);
      waits_.push_back(duration.count());
      changed_.notify_all();
    };
  }
  std::vector<int64_t> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  // Returns false if fewer than count waits were recorded within 10 seconds.
  bool WaitForWaits(size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return waits_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int64_t> waits_;
};

// A path root with the metrics device and a statsd service.
class MetricSinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before Register, which must add the service to the new state.
    platform::binder::ResetServiceManager();
    stats_ = platform::stats::StatsService::Register();
  }
  void TearDown() override { platform::binder::ResetServiceManager(); }

  bool WaitForAtoms(size_t count) { return stats_->WaitForAtoms(count, std::chrono::seconds(10)); }

  platform::testing::TempRoot root_;
  platform::sim::SimVorlDevice vorl_;
  std::shared_ptr<platform::stats::StatsService> stats_;
  RecordingWaiter waiter_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::testing
