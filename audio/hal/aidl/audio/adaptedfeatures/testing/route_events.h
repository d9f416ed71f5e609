#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/hal/aidl/audio/router/edge.h"
#include "audio/hal/aidl/audio/router/routing_graph_listener.h"
#include "audio/hal/aidl/utils/timer/timer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures::testing {

using Route = std::pair<std::string, std::string>;  // use case, device

inline Edge PlaybackEdge(const Route& route) {
  Edge edge;
  edge.direction = Edge::Direction::kOutput;
  edge.use_case = route.first;
  edge.device_interface_name = route.second;
  return edge;
}

// Tells `listener` that the playback routes `left` ended and `entered`
// started, as the router's highest-priority-edge transfers.
inline void ChangeRoutes(RoutingGraphListener& listener, const std::vector<Route>& entered,
                         const std::vector<Route>& left = {}) {
  std::vector<Edge> from;
  std::vector<Edge> to;
  for (const Route& route : left) from.push_back(PlaybackEdge(route));
  for (const Route& route : entered) to.push_back(PlaybackEdge(route));
  std::vector<Transfer> transfers;
  for (const Edge& edge : from) transfers.push_back({&edge, nullptr});
  for (const Edge& edge : to) transfers.push_back({nullptr, &edge});
  listener.OnHighestPriorityEdgesChanged(transfers);
}

// A timed wait that ends only when its condition holds or the test calls
// Expire(): the worker then sees a time-out. Waits are counted.
class ManualWaiter {
 public:
  utils::ConditionWaiter AsWaiter() {
    return [this](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::milliseconds duration, const std::function<bool()>& done) {
      last_duration_ms_ = duration.count();
      ++waits_;
      while (!done() && !expired_.exchange(false)) {
        cv.wait_for(lock, std::chrono::milliseconds(1));
      }
    };
  }
  void Expire() { expired_ = true; }
  int waits() const { return waits_; }
  int64_t last_duration_ms() const { return last_duration_ms_; }

 private:
  std::atomic<bool> expired_{false};
  std::atomic<int> waits_{0};
  std::atomic<int64_t> last_duration_ms_{0};
};

// Records values handed over on another thread and waits for them.
template <typename T>
class Recorder {
 public:
  void Add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    cv_.notify_all();
  }
  bool WaitForCount(size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return values_.size() >= count; });
  }
  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<T> values_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures::testing
