#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/router/router.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// The router as the Bluetooth device and its session wrappers reach it. The
// composition root makes the device before the router that will own it, and
// binds the router once it exists; until then nothing is re-applied.
class RouterLink {
 public:
  explicit RouterLink(Router* router = nullptr) : router_(router) {}
  void Bind(Router* router) { router_ = router; }
  Router* get() const { return router_; }

  // Router::ReapplyByDeviceConnections (takes the router mutex); false unbound.
  bool ReapplyByDeviceConnections(const std::vector<std::string>& connections) {
    Router* router = router_;
    return router != nullptr && router->ReapplyByDeviceConnections(connections);
  }

 private:
  std::atomic<Router*> router_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
