#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// The part of the router a command worker uses to bring a stream's port
// configuration up and down. Thread-safe as the router is.
class RouteActivation {
 public:
  virtual ~RouteActivation() = default;
  // Held while the stream activates `config_id` and starts. Releasing the
  // lock does not free the router's activating id: call
  // ReleaseActivatingConfigId() first, while the lock is still held.
  virtual std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t config_id) = 0;
  virtual void ReleaseActivatingConfigId() = 0;
  virtual bool Activate(int32_t config_id) = 0;
  virtual bool Deactivate(int32_t config_id) = 0;
};

// Forwards to a router object (audio::Router); does not own it.
template <typename RouterT>
class RouterActivation : public RouteActivation {
 public:
  explicit RouterActivation(RouterT& router) : router_(router) {}
  std::unique_lock<std::mutex> RequestActivateScopedLock(int32_t config_id) override {
    return router_.RequestActivateScopedLock(config_id);
  }
  void ReleaseActivatingConfigId() override NO_THREAD_SAFETY_ANALYSIS {
    router_.ReleaseActivatingConfigId();
  }
  bool Activate(int32_t config_id) override { return router_.Activate(config_id); }
  bool Deactivate(int32_t config_id) override { return router_.Deactivate(config_id); }

 private:
  RouterT& router_;
};

// The part of the router a stream's effect changes use: rebuild the routing
// graph under the router's own mutex.
class RoutingInvalidation {
 public:
  virtual ~RoutingInvalidation() = default;
  virtual void InvalidateRouting() = 0;
};

// Forwards to a router object (audio::Router); does not own it.
template <typename RouterT>
class RouterInvalidation : public RoutingInvalidation {
 public:
  explicit RouterInvalidation(RouterT& router) : router_(router) {}
  void InvalidateRouting() override {
    std::lock_guard lock(router_.mutex());
    router_.InvalidateLocked();
  }

 private:
  RouterT& router_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
