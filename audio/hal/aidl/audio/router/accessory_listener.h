#pragma once

#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Told when an external device port with an accessory name is connected and
// when a dynamic port is removed. Called synchronously on the caller's
// thread with the router mutex held; must not call back into the router.
class AccessoryListener {
 public:
  virtual ~AccessoryListener() = default;
  virtual void OnAccessoryConnected(int port_id, const std::string& name) = 0;
  virtual void OnAccessoryDisconnected(int port_id) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
