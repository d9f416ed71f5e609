#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "biometrics/face/morvath/sensors/sensor_event.h"

namespace qelu {

// The caller's read-only view of the collected light events. Releasing the
// last view handed out by EnableAls() disconnects from the sensor service.
// Thread-safe.
class SensorEventsView {
 public:
  virtual ~SensorEventsView();

  // The newest min(n, stored) events, oldest first.
  virtual std::vector<SensorEvent> Get(size_t n) const = 0;
  // True once the sensor is enabled and events can arrive.
  virtual bool IsProducerReady() const = 0;
  // Waits up to `timeout` for the producer; returns IsProducerReady().
  virtual bool AwaitProducerFor(std::chrono::nanoseconds timeout) const = 0;
};

}  // namespace qelu
