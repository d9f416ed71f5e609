#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include "aidl/android/hardware/sensors/Event.h"

namespace aidl::android::frameworks::sensorservice {

// Receives the events of an event queue, on a binder thread of the sensor
// service.
class IEventQueueCallback : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.frameworks.sensorservice.IEventQueueCallback";

  virtual ndk::ScopedAStatus onEvent(const ::aidl::android::hardware::sensors::Event& event) = 0;
};

}  // namespace aidl::android::frameworks::sensorservice
