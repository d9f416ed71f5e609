#pragma once

#include <atomic>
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

  // The process's tracker, installed once by the component that follows
  // connection events (it lives until exit); null until then.
  static ConnectionTracker* GetTracker() { return Installed().load(); }
  static void SetTracker(ConnectionTracker* tracker) { Installed().store(tracker); }

 private:
  static std::atomic<ConnectionTracker*>& Installed() {
    static std::atomic<ConnectionTracker*> tracker{nullptr};
    return tracker;
  }
};

}  // namespace bluetooth_hal::transport
