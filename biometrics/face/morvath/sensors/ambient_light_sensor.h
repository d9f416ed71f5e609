#pragma once

#include <chrono>
#include <memory>

#include "biometrics/face/morvath/sensors/sensor_events_view.h"
#include "biometrics/face/morvath/sensors/sensors_api.h"

namespace qelu {

// Connects to the sensor service in the background, enables the default light
// sensor and returns the view of its events. While a view is alive every call
// returns the same view. Returns null while the previous connection is still
// disconnecting: wait with AwaitSensorDisconnect() and call again.
// SensorsApi is RealSensorsApi or FakeSensorsApi.
template <typename SensorsApi>
std::shared_ptr<SensorEventsView> EnableAls();

extern template std::shared_ptr<SensorEventsView> EnableAls<RealSensorsApi>();
extern template std::shared_ptr<SensorEventsView> EnableAls<FakeSensorsApi>();

// Waits up to `timeout` for the disconnect started by releasing the last view.
// True when it has finished, or when no disconnect is pending; false when it
// is still running (a later call can wait again).
bool AwaitSensorDisconnect(std::chrono::nanoseconds timeout);

}  // namespace qelu
