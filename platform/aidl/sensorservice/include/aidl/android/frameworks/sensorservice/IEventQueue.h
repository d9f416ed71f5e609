#pragma once

#include <cstdint>
#include <memory>

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

namespace aidl::android::frameworks::sensorservice {

// A connection to the sensor service that delivers the events of the sensors
// enabled on it to the callback it was created with.
class IEventQueue : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.frameworks.sensorservice.IEventQueue";

  // The interface served by `binder`, or null when it serves another one.
  static std::shared_ptr<IEventQueue> fromBinder(const ndk::SpAIBinder& binder) {
    return ndk::interfaceFromBinder<IEventQueue>(binder);
  }

  virtual ndk::ScopedAStatus enableSensor(int32_t sensorHandle, int32_t samplingPeriodUs,
                                          int64_t maxBatchReportLatencyUs) = 0;
  virtual ndk::ScopedAStatus disableSensor(int32_t sensorHandle) = 0;
};

}  // namespace aidl::android::frameworks::sensorservice
