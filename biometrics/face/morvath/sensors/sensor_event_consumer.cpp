// Logs under the calling process's default tag.
#include "biometrics/face/morvath/sensors/sensor_event_consumer.h"

#include <android-base/logging.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "biometrics/face/morvath/sensors/steady_deadline.h"

namespace qelu {

SensorEventsView::~SensorEventsView() = default;

// Reserving the full capacity here means push_back() in Consume() never has to reallocate.
SensorEventConsumer::SensorEventConsumer() { events_.reserve(kMaxEvents); }

SensorEventConsumer::~SensorEventConsumer() = default;

void SensorEventConsumer::Consume(SensorEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing before the push keeps the size at kMaxEvents or below. With events 1 to 20 stored,
  // event 21 removes 1 and leaves 2 to 21, still oldest first.
  if (events_.size() >= kMaxEvents) events_.erase(events_.begin());
  events_.push_back(event);
}

std::vector<SensorEvent> SensorEventConsumer::Get(size_t n) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamping keeps the start iterator inside the vector: with 20 stored, n = 3 copies from index
  // 17, n = 100 copies all 20 and n = 0 copies none.
  size_t count = std::min(n, events_.size());
  return std::vector<SensorEvent>(events_.end() - static_cast<std::ptrdiff_t>(count),
                                  events_.end());
}

void SensorEventConsumer::NotifyProducerReady() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    producer_ready_ = true;
  }
  // The flag was set under the mutex, so a waiter cannot miss it between its check and its wait.
  // Notifying after the unlock spares woken threads from blocking on that mutex.
  producer_ready_cv_.notify_all();
}

bool SensorEventConsumer::IsProducerReady() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return producer_ready_;
}

bool SensorEventConsumer::AwaitProducerFor(std::chrono::nanoseconds timeout) const {
  const auto deadline = internal::SteadyDeadline(std::chrono::steady_clock::now(), timeout);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deadline.time_since_epoch());
  timespec abs_time{};
  abs_time.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
  // tv_nsec must stay below one second, so 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
  abs_time.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);

  std::unique_lock<std::mutex> lock(mutex_);
  // The steady clock is CLOCK_MONOTONIC; waiting on the native handles lets a
  // failed wait be told apart from a time-out.
  while (!producer_ready_) {
    // The deadline is absolute, so looping after a spurious wake-up does not lengthen the total
    // wait.
    int ret = pthread_cond_clockwait(producer_ready_cv_.native_handle(), mutex_.native_handle(),
                                     CLOCK_MONOTONIC, &abs_time);
    if (ret == ETIMEDOUT) break;
    if (ret != 0) LOG(FATAL) << "condition_variable timed_wait failed";
  }
  return producer_ready_;
}

}  // namespace qelu
