#pragma once

#include <cstddef>
#include <cstdint>

namespace bluetooth_hal::transport {

// What the packet rescuer needs to know about open connections. Implemented
// by the component that follows connection events; without one, no
// connection is known.
class ConnectionTracker {
 public:
  virtual ~ConnectionTracker() = default;
  virtual bool IsConnected(uint16_t handle) = 0;
  virtual size_t GetConnectionHandleCount() = 0;
};

}  // namespace bluetooth_hal::transport
