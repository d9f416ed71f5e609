#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "audio/hal/aidl/services/core/stream/periodic_worker.h"
#include "audio/hal/aidl/services/core/stream/route_activation.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// The parts of the router a stream uses. Counts activations (answering
// `activate_result`), deactivations and routing rebuilds and keeps the
// activating id as the router does; the latency of a
// pair of configurations comes from `latencies`, else `default_latency`.
// Set `latencies` and `default_latency` before the workers start.
class FakeStreamRouter : public RouteActivation,
                         public PeriodicWorkerRouter,
                         public RoutingInvalidation {
 public:
  void InvalidateRouting() override { ++invalidations; }
  std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t id) override {
    std::unique_lock lock(mutex_);
    activating_id = id;
    return lock;
  }
  void ReleaseActivatingConfigId() override { activating_id = -1; }
  bool Activate(int32_t id) override {
    last_id = id;
    ++activations;
    return activate_result.load();
  }
  bool Deactivate(int32_t) override {
    ++deactivations;
    return true;
  }
  int32_t GetLatency(int32_t stream_id, int32_t device_id) override {
    auto it = latencies.find({stream_id, device_id});
    return it != latencies.end() ? it->second : default_latency;
  }
  std::optional<AudioPortConfig> GetPortConfig(int32_t) override { return std::nullopt; }
  audio::device::SpatialDeviceInterface* GetSpatialDevice(int32_t, std::string*) override {
    return nullptr;
  }

  int invalidations = 0;
  std::atomic<int> activations = 0, deactivations = 0, last_id = 0;
  // Set by RequestActivateScopedLock, -1 again after ReleaseActivatingConfigId.
  std::atomic<int> activating_id = -1;
  std::atomic<bool> activate_result = true;
  std::map<std::pair<int32_t, int32_t>, int32_t> latencies;
  int32_t default_latency = 0;

 private:
  std::mutex mutex_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
