// Logs under the calling process's default tag.
#include "biometrics/face/morvath/sensors/binder_event_queue_callback.h"

#include <android-base/logging.h>

namespace qelu {

using ::aidl::android::hardware::sensors::Event;
using ::aidl::android::hardware::sensors::SensorType;
using Tag = Event::EventPayload::Tag;

BinderEventQueueCallback::BinderEventQueueCallback(int sensor_handle,
                                                   SensorEventConsumer* consumer)
    : sensor_handle_(sensor_handle), consumer_(consumer) {}

BinderEventQueueCallback::~BinderEventQueueCallback() = default;

ndk::ScopedAStatus BinderEventQueueCallback::onEvent(const Event& event) {
  if (event.sensorHandle != sensor_handle_ || event.sensorType == SensorType::ADDITIONAL_INFO) {
    LOG(WARNING) << __func__ << " ignoring sensor event: " << event.toString();
    return ndk::ScopedAStatus::ok();
  }
  const Tag tag = event.payload.getTag();
  if (tag != Tag::scalar) {
    LOG(ERROR) << __func__ << " wrong payload tag: " << toString(tag)
               << ", expected: " << toString(Tag::scalar);
    return ndk::ScopedAStatus::ok();
  }
  bool consumed = false;
  {
    // Consume under the lock: StopConsuming() must not return while an event
    // is still being handed to a consumer that is about to be deleted.
    std::lock_guard<std::mutex> lock(mutex_);
    if (consumer_ != nullptr) {
      consumer_->Consume({event.timestamp, event.payload.get<Tag::scalar>()});
      consumed = true;
    }
  }
  if (!consumed) {
    LOG(WARNING) << __func__ << " unexpected call from producer"
                 << ", consumer has already disconnected.";
  }
  return ndk::ScopedAStatus::ok();
}

void BinderEventQueueCallback::StopConsuming() {
  std::lock_guard<std::mutex> lock(mutex_);
  consumer_ = nullptr;
}

}  // namespace qelu
