#pragma once

#include <android-base/thread_annotations.h>
#include <android/binder_auto_utils.h>

#include <cstdint>
#include <mutex>

#include "aidl/android/frameworks/sensorservice/BnEventQueueCallback.h"
#include "aidl/android/hardware/sensors/Event.h"
#include "biometrics/face/morvath/sensors/sensor_event_consumer.h"

namespace qelu {

// The event-queue callback served to the sensor service. Passes the scalar
// events of one sensor handle to a consumer it does not own.
//
// onEvent() runs on the sensor service's binder threads; StopConsuming() may
// run on any thread and, once it returns, no event reaches the consumer any
// more, so the consumer may then be deleted.
class BinderEventQueueCallback : public ::aidl::android::frameworks::sensorservice::BnEventQueueCallback {
 public:
  BinderEventQueueCallback(int sensor_handle, SensorEventConsumer* consumer);
  ~BinderEventQueueCallback() override;

  // Always answers ok: the service cannot act on a client's error.
  ndk::ScopedAStatus onEvent(const ::aidl::android::hardware::sensors::Event& event) override;
  void StopConsuming();

 private:
  const int32_t sensor_handle_;
  std::mutex mutex_;
  SensorEventConsumer* consumer_ GUARDED_BY(mutex_);
};

}  // namespace qelu
