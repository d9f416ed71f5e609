#pragma once

#include <android-base/thread_annotations.h>

#include <memory>
#include <mutex>

#include "aidl/android/frameworks/sensorservice/ISensorManager.h"

namespace qelu {

// Where EnableAls() finds the sensor manager.

// The sensor service registered with the service manager.
struct RealSensorsApi {
  // The service if it is registered now (no waiting), else null.
  static std::shared_ptr<::aidl::android::frameworks::sensorservice::ISensorManager>
  GetSensorManager();
};

// A sensor manager that tests place in GetState().
struct FakeSensorsApi {
  // One per process; constructing a second one is fatal.
  struct State {
    State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::mutex mutex;
    std::shared_ptr<::aidl::android::frameworks::sensorservice::ISensorManager> sensor_manager
        GUARDED_BY(mutex);
  };

  static State& GetState();
  // The manager in GetState(), read under its mutex.
  static std::shared_ptr<::aidl::android::frameworks::sensorservice::ISensorManager>
  GetSensorManager();
};

}  // namespace qelu
