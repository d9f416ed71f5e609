/*
 * Drives EnableAls() and AwaitSensorDisconnect() from end to end against a simulated sensor
 * service, checking the calls the service receives, the readings the view returns and the captured
 * log lines. Connecting and disconnecting run in the background, so the tests synchronise through
 * AwaitProducerFor(), log polling or service calls held at a chosen point. The connection is
 * shared by the whole process, so each fixture test has to release its views and let the
 * disconnect finish before the next one starts.
 */
#include "biometrics/face/morvath/sensors/ambient_light_sensor.h"

#include <android-base/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/sim/sensor_service/sensor_service.h"

namespace qelu {
namespace {

using namespace std::chrono_literals;
using ::aidl::android::frameworks::sensorservice::ISensorManager;
using ::aidl::android::hardware::sensors::Event;
using platform::sim::SensorService;
using CallKind = SensorService::CallKind;

// Bounds the waits that are expected to succeed, so its full length is spent only when a test
// fails. Waits expected to time out use short values such as 30ms.
constexpr auto kLongWait = 10s;
constexpr int kHandle = SensorService::kLightSensorHandle;

// Both ends are inclusive, so (30, 30) gives one event. The value equals the timestamp, which lets
// a reading be recognised by its number.
std::vector<Event> LightEvents(int64_t first, int64_t last) {
  std::vector<Event> events;
  for (int64_t t = first; t <= last; ++t) {
    events.push_back(SensorService::LightEvent(t, static_cast<float>(t)));
  }
  return events;
}

// The readings the view should return for LightEvents() with the same range, in the same
// oldest-first order.
std::vector<SensorEvent> Readings(int64_t first, int64_t last) {
  std::vector<SensorEvent> readings;
  for (int64_t t = first; t <= last; ++t) readings.push_back({t, static_cast<float>(t)});
  return readings;
}

class AmbientLightSensorTest : public ::testing::Test {
 protected:
  // Tests must have released their views by now, because AwaitSensorDisconnect() also returns true
  // when no disconnect was ever started. The fake state outlives each test, so its manager is
  // cleared to keep a later test from finding this one's service.
  void TearDown() override {
    // Leave the process-wide connection disconnected for the next test.
    EXPECT_TRUE(AwaitSensorDisconnect(kLongWait));
    {
      auto& fake = FakeSensorsApi::GetState();
      std::lock_guard<std::mutex> lock(fake.mutex);
      fake.sensor_manager.reset();
    }
    platform::binder::ResetServiceManager();
  }

  // Polls the log: connect and disconnect tasks report their end only there.
  bool WaitForLog(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (!log_.Contains(text)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Releases the view and waits until the disconnect has finished.
  void Disconnect(std::shared_ptr<SensorEventsView>& view) {
    // Taking the caller's pointer by reference matters: resetting a copy would leave the caller's
    // view alive and no disconnect would start. Any other copy of the view has the same effect.
    view.reset();
    ASSERT_TRUE(AwaitSensorDisconnect(kLongWait));
  }

  platform::testing::LogCapture log_;
};

TEST_F(AmbientLightSensorTest, ConnectsCollectsTheNewestEventsAndDisconnects) {
  auto service = SensorService::Register();
  std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->AwaitProducerFor(kLongWait));
  EXPECT_TRUE(view->IsProducerReady());
  // The producer is announced just before the line is logged.
  ASSERT_TRUE(WaitForLog("FinishConnectBlocking connected to ALS, binder: "));
  EXPECT_TRUE(log_.Contains("FinishConnectBlocking connected to ALS, binder: ",
                            android::base::INFO));
  // While a view is alive every caller shares it.
  EXPECT_EQ(EnableAls<RealSensorsApi>(), view);

  // Other sensors' events are ignored; the consumer keeps the newest 20.
  std::vector<Event> events = LightEvents(1, 25);
  // The foreign event goes in at index 10, between light events 10 and 11, so the readings on both
  // sides show that skipping it does not stop the rest of the batch.
  events.insert(events.begin() + 10, SensorService::AccelerometerEvent(100));
  // The batch holds 26 events yet the result is 1, so the return value is not a count of events.
  ASSERT_EQ(service->DeliverEvents(events), 1u);
  // Of the 25 light events the first five were dropped to stay within 20, leaving 6 to 25. Asking
  // for 100 returns just those.
  EXPECT_EQ(view->Get(100), Readings(6, 25));
  EXPECT_EQ(view->Get(3), Readings(23, 25));
  EXPECT_TRUE(view->Get(0).empty());
  EXPECT_TRUE(log_.Contains("onEvent ignoring sensor event: ", android::base::WARNING));

  Disconnect(view);
  // The list can be compared exactly because the disconnect has finished. A single
  // kCreateEventQueue also shows that the second EnableAls() opened no connection of its own.
  std::vector<SensorService::Call> expected = {
      {CallKind::kGetDefaultSensor, static_cast<int32_t>(5)},
      {CallKind::kCreateEventQueue},
      {CallKind::kEnable, kHandle, 5000, 0},
      {CallKind::kDisable, kHandle},
  };
  EXPECT_EQ(service->Calls(), expected);
  EXPECT_TRUE(service->EnabledSensors().empty());
  EXPECT_TRUE(log_.Contains("FinishDisconnectBlocking disconnected from ALS, binder: ",
                            android::base::INFO));

  // Events the service still sends after the disconnect reach no consumer.
  EXPECT_EQ(service->DeliverEventsToAllQueues(LightEvents(30, 30)), 1u);
  EXPECT_TRUE(log_.Contains(
      "onEvent unexpected call from producer, consumer has already disconnected."));
}

// Each case breaks the connection one step later than or at the same step as the one before:
// finding the service, getting the sensor handle, creating the queue, enabling the sensor.
TEST_F(AmbientLightSensorTest, FailedConnectLeavesTheViewWithoutProducer) {
  struct Case {
    const char* name;
    bool registered;
    bool light_sensor;
    // May be null when the case needs no injected failure; it is also skipped when no service is
    // registered.
    std::function<void(SensorService&)> setup;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"no service", false, true, nullptr,
       {"FinishConnectBlocking failed to get ISensorManager"}},
      {"no light sensor", true, false, nullptr,
       {"GetAlsHandle failed to get default light sensor: ",
        "FinishConnectBlocking failed to get a sensor handle."}},
      {"queue refused", true, true,
       [](SensorService& s) {
         s.FailCalls(CallKind::kCreateEventQueue, ISensorManager::RESULT_NO_MEMORY);
       },
       {"CreateProducer failed to create IEventQueue, ret: ",
        "FinishConnectBlocking failed to create a producer."}},
      {"null queue", true, true, [](SensorService& s) { s.ReturnNullQueue(true); },
       {"CreateProducer failed to create IEventQueue, ret: ",
        "FinishConnectBlocking failed to create a producer."}},
      {"enable refused", true, true,
       [](SensorService& s) {
         s.FailCalls(CallKind::kEnable, ISensorManager::RESULT_PERMISSION_DENIED);
       },
       {"CreateProducer failed to enable sensor: 7, ret: ",
        "FinishConnectBlocking failed to create a producer."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases expect the same lines, so text left from the previous case would satisfy the
    // waits too early.
    log_.Clear();
    std::shared_ptr<SensorService> service =
        c.registered ? SensorService::Register(c.light_sensor) : nullptr;
    if (service != nullptr && c.setup) c.setup(*service);

    std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
    // The view is returned even when connecting fails; failure shows only in the ready flag and
    // the log.
    ASSERT_NE(view, nullptr);
    // Waiting for the error lines first makes the ready check below meaningful: the flag is false
    // because connecting failed, not because it is still running.
    for (const std::string& line : c.logs) {
      EXPECT_TRUE(WaitForLog(line)) << log_.Dump();
      EXPECT_TRUE(log_.Contains(line, android::base::ERROR));
    }
    EXPECT_FALSE(view->IsProducerReady());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(view->AwaitProducerFor(30ms));
    // A failed connect does not cut the wait short: AwaitProducerFor() learns only of success, so
    // it runs to its time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    if (service != nullptr) {
      EXPECT_TRUE(service->EnabledSensors().empty());
    }

    // Releasing the view starts a disconnect even though there is no producer, and that disconnect
    // must still finish.
    Disconnect(view);
    EXPECT_TRUE(log_.Contains("DestroyProducer can't disable the sensor, the producer is null.",
                              android::base::ERROR));
    // TearDown() runs once after the whole table, so each case has to unregister its own service.
    platform::binder::ResetServiceManager();
  }
}

TEST_F(AmbientLightSensorTest, ServiceDyingDuringConnectLeavesNoProducer) {
  auto service = SensorService::Register();
  // Holding the call stops the connect at a known point, so the service is certain to die during
  // the lookup rather than before or after it.
  service->HoldCalls(CallKind::kGetDefaultSensor);
  std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
  ASSERT_TRUE(service->WaitForHeldCall(CallKind::kGetDefaultSensor, kLongWait));
  platform::binder::KillBinder(service->asBinder().get());
  service->ReleaseCalls();

  ASSERT_TRUE(WaitForLog("FinishConnectBlocking failed to get a sensor handle.")) << log_.Dump();
  EXPECT_TRUE(log_.Contains("GetAlsHandle failed to get default light sensor: Status(-129)"));
  EXPECT_FALSE(view->AwaitProducerFor(0ns));
  Disconnect(view);
}

TEST_F(AmbientLightSensorTest, ServiceDyingAfterConnectStillDisconnects) {
  auto service = SensorService::Register();
  std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
  ASSERT_TRUE(view->AwaitProducerFor(kLongWait));
  ASSERT_EQ(service->DeliverEvents(LightEvents(1, 2)), 1u);

  platform::binder::KillBinder(service->asBinder().get());
  // Nothing is delivered once the service is dead, but readings 1 and 2 live in the consumer and
  // stay readable.
  EXPECT_EQ(service->DeliverEvents(LightEvents(3, 4)), 0u);
  EXPECT_EQ(view->Get(10), Readings(1, 2));

  Disconnect(view);
  // Disabling fails on the dead service, yet the error is only logged and the disconnect above
  // still completes.
  EXPECT_TRUE(log_.Contains("DestroyProducer failed to disable sensor: 7, ret: ",
                            android::base::ERROR))
      << log_.Dump();
}

TEST_F(AmbientLightSensorTest, EnableWhileDisconnectingReturnsNullUntilAwaited) {
  auto service = SensorService::Register();
  std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
  ASSERT_TRUE(view->AwaitProducerFor(kLongWait));

  service->HoldCalls(CallKind::kDisable);
  view.reset();
  // Once the disable call is held, the disconnect is known to be running and cannot finish, so the
  // null and false results below do not depend on timing.
  ASSERT_TRUE(service->WaitForHeldCall(CallKind::kDisable, kLongWait));
  EXPECT_EQ(EnableAls<RealSensorsApi>(), nullptr);
  EXPECT_FALSE(AwaitSensorDisconnect(0ns));
  EXPECT_FALSE(AwaitSensorDisconnect(1ms));  // the result was put back
  EXPECT_EQ(EnableAls<RealSensorsApi>(), nullptr);

  service->ReleaseCalls();
  ASSERT_TRUE(AwaitSensorDisconnect(kLongWait));
  // Collected: nothing is pending any more.
  EXPECT_TRUE(AwaitSensorDisconnect(0ns));

  view = EnableAls<RealSensorsApi>();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->AwaitProducerFor(kLongWait));
  // The count includes the queue of the first connection, so 2 means that reconnecting created a
  // new one.
  EXPECT_EQ(service->QueueCount(), 2u);
  EXPECT_TRUE(view->Get(10).empty());
  Disconnect(view);
}

TEST_F(AmbientLightSensorTest, DisconnectWaitsForTheRunningConnect) {
  auto service = SensorService::Register();
  service->HoldCalls(CallKind::kGetDefaultSensor);
  std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
  ASSERT_TRUE(service->WaitForHeldCall(CallKind::kGetDefaultSensor, kLongWait));

  // The view goes away while the connect is still held in its first service call, so the
  // disconnect has to wait behind it.
  view.reset();
  EXPECT_FALSE(AwaitSensorDisconnect(10ms));
  EXPECT_EQ(EnableAls<RealSensorsApi>(), nullptr);

  service->ReleaseCalls();
  ASSERT_TRUE(AwaitSensorDisconnect(kLongWait));
  // The sensor was enabled by the finished connect, then disabled.
  std::vector<SensorService::Call> expected = {
      {CallKind::kGetDefaultSensor, 5},
      {CallKind::kCreateEventQueue},
      {CallKind::kEnable, kHandle, 5000, 0},
      {CallKind::kDisable, kHandle},
  };
  // The full sequence shows that releasing the view early does not cancel the connect: it runs to
  // its end and is then undone.
  EXPECT_EQ(service->Calls(), expected);
  EXPECT_TRUE(service->EnabledSensors().empty());
}

TEST_F(AmbientLightSensorTest, FakeApiUsesTheManagerPlacedInItsState) {
  // Nothing is registered: only the fake state knows the service.
  auto service = SensorService::Make();
  {
    std::shared_ptr<SensorEventsView> view = EnableAls<FakeSensorsApi>();
    // The fake manager is still null here, and the log line confirms that the lookup has already
    // happened before the manager is placed below.
    ASSERT_TRUE(WaitForLog("FinishConnectBlocking failed to get ISensorManager"));
    EXPECT_FALSE(view->IsProducerReady());
    Disconnect(view);
  }
  {
    auto& fake = FakeSensorsApi::GetState();
    // The block ends the lock before EnableAls() is called, since GetSensorManager() needs the
    // same mutex and would otherwise be held up.
    std::lock_guard<std::mutex> lock(fake.mutex);
    fake.sensor_manager = service;
  }
  std::shared_ptr<SensorEventsView> view = EnableAls<FakeSensorsApi>();
  ASSERT_TRUE(view->AwaitProducerFor(kLongWait));
  ASSERT_EQ(service->DeliverEvents(LightEvents(1, 3)), 1u);
  EXPECT_EQ(view->Get(2), Readings(2, 3));
  Disconnect(view);
  EXPECT_TRUE(service->EnabledSensors().empty());
}

// One thread keeps sending while the main thread connects and disconnects 30 times, so events can
// arrive at any stage of a connection's life, including while its consumer is being removed.
TEST_F(AmbientLightSensorTest, EventsRacingTheDisconnectAreSafe) {
  auto service = SensorService::Register();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    int64_t t = 0;
    while (!stop.load()) {
      // Each batch carries five consecutive timestamps: 0 to 4, then 5 to 9. Sending to all queues
      // also covers those of earlier rounds.
      service->DeliverEventsToAllQueues(LightEvents(t, t + 4));
      t += 5;
    }
  });
  for (int round = 0; round < 30; ++round) {
    std::shared_ptr<SensorEventsView> view = EnableAls<RealSensorsApi>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->AwaitProducerFor(kLongWait));
    // How many events have arrived by now depends on scheduling, so only the upper limit can be
    // checked.
    EXPECT_LE(view->Get(100).size(), 20u);
    Disconnect(view);
  }
  stop = true;
  sender.join();
  // Queues of finished rounds remain in the count, giving one for each of the 30 connections.
  EXPECT_EQ(service->QueueCount(), 30u);
}

TEST_F(AmbientLightSensorTest, AwaitWithNothingPendingReturnsAtOnce) {
  // With the largest possible timeout, the test can only end if the call returns without waiting.
  EXPECT_TRUE(AwaitSensorDisconnect(std::chrono::nanoseconds::max()));
}

TEST(AmbientLightSensorDeathTest, SecondFakeStateIsFatal) {
  // Makes sure the one permitted State exists, so that the one built in the death statement is the
  // second. Without this call it could be the first and would not die.
  FakeSensorsApi::GetState();
  EXPECT_DEATH({ FakeSensorsApi::State second; },
               "Check failed: !is_second_call.test_and_set\\(\\) An instance of this type "
               "already exists.");
}

}  // namespace
}  // namespace qelu
