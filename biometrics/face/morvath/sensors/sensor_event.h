#pragma once

#include <cstdint>

namespace qelu {

// One ambient-light reading.
struct SensorEvent {
  int64_t timestamp;  // nanoseconds, as the sensor service reports it
  float value;        // illuminance

  bool operator==(const SensorEvent&) const = default;
};

}  // namespace qelu
