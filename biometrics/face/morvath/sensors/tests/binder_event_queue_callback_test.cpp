/*
 * Calls onEvent directly on a callback tied to the light sensor's handle and checks what reaches
 * the SensorEventConsumer behind it. The callback is given a pointer to a consumer on the test's
 * stack, and Get(10) reads back whatever was passed on. An event that does not fit, or that
 * arrives after StopConsuming, is dropped with a log line, while the caller still receives an ok
 * status.
 */
#include "biometrics/face/morvath/sensors/binder_event_queue_callback.h"

#include <android-base/logging.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/logcapture/log_capture.h"
#include "platform/sim/sensor_service/sensor_service.h"

namespace qelu {
namespace {

using ::aidl::android::hardware::sensors::Event;
using ::aidl::android::hardware::sensors::SensorType;
using platform::sim::SensorService;
using Tag = Event::EventPayload::Tag;

constexpr int kHandle = SensorService::kLightSensorHandle;

Event LightEvent(int64_t timestamp, float lux) { return SensorService::LightEvent(timestamp, lux); }

// Each refused case starts as an acceptable light event and has one attribute changed, so that
// attribute alone explains the refusal. The distinct timestamps let the expected log text identify
// its event.
TEST(BinderEventQueueCallbackTest, PassesOnlyScalarEventsOfItsSensor) {
  Event other_handle = LightEvent(2, 3.0f);
  other_handle.sensorHandle = kHandle + 1;
  Event additional_info = LightEvent(3, 4.0f);
  additional_info.sensorType = SensorType::ADDITIONAL_INFO;
  Event vector_payload = LightEvent(4, 5.0f);
  vector_payload.payload.set<Tag::vec3>(Event::EventPayload::Vec3{});

  struct Case {
    const char* name;
    Event event;
    bool consumed;
    android::base::LogSeverity severity;
    const char* log;
  };
  const Case cases[] = {
      {"light", LightEvent(1, 2.5f), true, android::base::INFO, nullptr},
      {"other handle", other_handle, false, android::base::WARNING,
       "onEvent ignoring sensor event: Event{timestamp: 2, sensorHandle: 8"},
      {"additional info", additional_info, false, android::base::WARNING,
       "onEvent ignoring sensor event: Event{timestamp: 3"},
      {"vector payload", vector_payload, false, android::base::ERROR,
       "onEvent wrong payload tag: vec3, expected: scalar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture log;
    // A fresh consumer for each case keeps an event accepted earlier from showing up in a later
    // result.
    SensorEventConsumer consumer;
    auto callback = ndk::SharedRefBase::make<BinderEventQueueCallback>(kHandle, &consumer);
    EXPECT_TRUE(callback->onEvent(c.event).isOk());
    if (c.consumed) {
      EXPECT_EQ(consumer.Get(10), (std::vector<SensorEvent>{{1, 2.5f}}));
    } else {
      EXPECT_TRUE(consumer.Get(10).empty());
    }
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log, c.severity)) << log.Dump();
    }
  }
}

TEST(BinderEventQueueCallbackTest, DropsEventsOnceStopped) {
  platform::testing::LogCapture log;
  SensorEventConsumer consumer;
  auto callback = ndk::SharedRefBase::make<BinderEventQueueCallback>(kHandle, &consumer);
  ASSERT_TRUE(callback->onEvent(LightEvent(1, 1.0f)).isOk());
  callback->StopConsuming();
  EXPECT_TRUE(callback->onEvent(LightEvent(2, 2.0f)).isOk());
  // Stopping does not discard what was already delivered: the event with timestamp 1 stays
  // readable and only the later one is lost.
  EXPECT_EQ(consumer.Get(10), (std::vector<SensorEvent>{{1, 1.0f}}));
  EXPECT_TRUE(log.Contains(
      "onEvent unexpected call from producer, consumer has already disconnected.",
      android::base::WARNING))
      << log.Dump();
}

}  // namespace
}  // namespace qelu
