#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "biometrics/face/morvath/sensors/sensor_event.h"
#include "biometrics/face/morvath/sensors/sensor_events_view.h"

namespace qelu {

// Keeps the newest kMaxEvents light events and the producer-ready flag.
// Consume() and NotifyProducerReady() come from the producer side (binder and
// connect threads); the view methods from the caller's threads. Every method
// is thread-safe and none allocates after construction.
class SensorEventConsumer : public SensorEventsView {
 public:
  static constexpr size_t kMaxEvents = 20;

  SensorEventConsumer();
  ~SensorEventConsumer() override;
  SensorEventConsumer(const SensorEventConsumer&) = delete;
  SensorEventConsumer& operator=(const SensorEventConsumer&) = delete;

  std::vector<SensorEvent> Get(size_t n) const override;
  bool IsProducerReady() const override;
  bool AwaitProducerFor(std::chrono::nanoseconds timeout) const override;

  // Stores `event`, dropping the oldest one when kMaxEvents are stored.
  void Consume(SensorEvent event);
  // Sets the ready flag and wakes every AwaitProducerFor().
  void NotifyProducerReady();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable producer_ready_cv_;
  std::vector<SensorEvent> events_ GUARDED_BY(mutex_);
  bool producer_ready_ GUARDED_BY(mutex_) = false;
};

}  // namespace qelu
