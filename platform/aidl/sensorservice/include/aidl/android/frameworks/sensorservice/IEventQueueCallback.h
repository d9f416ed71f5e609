#pragma once

#include <memory>

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include "aidl/android/hardware/sensors/Event.h"

namespace aidl::android::frameworks::sensorservice {

// Receives the events of an event queue, on a binder thread of the sensor
// service.
class IEventQueueCallback : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.frameworks.sensorservice.IEventQueueCallback";

  // The interface served by `binder`, or null when it serves another one.
  static std::shared_ptr<IEventQueueCallback> fromBinder(const ndk::SpAIBinder& binder) {
    return ndk::interfaceFromBinder<IEventQueueCallback>(binder);
  }

  virtual ndk::ScopedAStatus onEvent(const ::aidl::android::hardware::sensors::Event& event) = 0;
};

}  // namespace aidl::android::frameworks::sensorservice
