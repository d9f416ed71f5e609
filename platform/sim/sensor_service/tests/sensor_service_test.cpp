/*
 * Exercises the simulated sensor service as a client would: each test registers a service, looks
 * it up through the service manager and calls it over the binder interface, while steering it
 * through the SensorService object. The cases cover the sensor listing, event delivery and the
 * call log, configured failures, held calls, and the behaviour after the binder dies.
 * RecordingCallback stands at the receiving end and keeps the events with the threads they came
 * on. The fixture resets the service manager after each test, since all services register under
 * the same name.
 */
#include "platform/sim/sensor_service/sensor_service.h"

#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "aidl/android/frameworks/sensorservice/BnEventQueueCallback.h"
#include "platform/binder/binder_testing.h"

namespace {

using ::aidl::android::frameworks::sensorservice::BnEventQueueCallback;
using ::aidl::android::frameworks::sensorservice::IEventQueue;
using ::aidl::android::frameworks::sensorservice::ISensorManager;
using ::aidl::android::hardware::sensors::Event;
using ::aidl::android::hardware::sensors::SensorInfo;
using ::aidl::android::hardware::sensors::SensorType;
using platform::sim::SensorService;
using CallKind = SensorService::CallKind;

// onEvent runs on the service's delivery thread while the test reads from its own, so the lists
// are locked and handed out as copies. Both grow together: threads_[i] delivered events_[i].
class RecordingCallback : public BnEventQueueCallback {
 public:
  ndk::ScopedAStatus onEvent(const Event& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    threads_.push_back(std::this_thread::get_id());
    return ndk::ScopedAStatus::ok();
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::thread::id> threads_;
};

// checkService does not wait for a service to appear, so the service must be registered first.
std::shared_ptr<ISensorManager> Lookup() {
  ndk::SpAIBinder binder(AServiceManager_checkService(SensorService::InstanceName()));
  return ndk::interfaceFromBinder<ISensorManager>(binder);
}

class SensorServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::binder::ResetServiceManager(); }
};

TEST_F(SensorServiceTest, ListsDefaultLightSensorOrNone) {
  for (bool with_light : {true, false}) {
    SCOPED_TRACE(with_light);
    auto service = SensorService::Register(with_light);
    auto manager = Lookup();
    ASSERT_NE(manager, nullptr);

    std::vector<SensorInfo> list;
    ASSERT_TRUE(manager->getSensorList(&list).isOk());
    EXPECT_EQ(list.size(), with_light ? 2u : 1u);

    SensorInfo info;
    ndk::ScopedAStatus status = manager->getDefaultSensor(SensorType::LIGHT, &info);
    if (with_light) {
      ASSERT_TRUE(status.isOk());
      EXPECT_EQ(info.sensorHandle, SensorService::kLightSensorHandle);
      EXPECT_EQ(info.type, SensorType::LIGHT);
    } else {
      EXPECT_EQ(status.getServiceSpecificError(), ISensorManager::RESULT_NOT_EXIST);
    }
    // The second pass registers under the same name, so this pass's registration is reset first.
    platform::binder::ResetServiceManager();
  }
}

TEST_F(SensorServiceTest, EnablesAndDeliversEventsFromItsOwnThread) {
  auto service = SensorService::Register();
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  std::shared_ptr<IEventQueue> queue;
  ASSERT_TRUE(Lookup()->createEventQueue(callback, &queue).isOk());
  ASSERT_NE(queue, nullptr);

  // Nothing enabled yet: nothing is delivered.
  EXPECT_EQ(service->DeliverEvents({SensorService::LightEvent(1, 5.0f)}), 0u);

  ASSERT_TRUE(queue->enableSensor(SensorService::kLightSensorHandle, 5000, 0).isOk());
  EXPECT_EQ(service->EnabledSensors(), std::vector<int32_t>{SensorService::kLightSensorHandle});
  // 42 is neither of the two known handles. The call is refused but still appears in the log
  // compared below.
  EXPECT_FALSE(queue->enableSensor(42, 5000, 0).isOk());

  // The accelerometer is not enabled, yet its event arrives too: one enabled sensor opens the
  // queue to all events. The result is 1 because it counts callbacks, not events.
  EXPECT_EQ(service->DeliverEvents(
                {SensorService::LightEvent(10, 1.5f), SensorService::AccelerometerEvent(11)}),
            1u);
  auto events = callback->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].timestamp, 10);
  EXPECT_EQ(events[1].sensorHandle, SensorService::kAccelerometerHandle);
  for (auto id : callback->threads()) EXPECT_NE(id, std::this_thread::get_id());

  ASSERT_TRUE(queue->disableSensor(SensorService::kLightSensorHandle).isOk());
  EXPECT_TRUE(service->EnabledSensors().empty());
  EXPECT_EQ(service->DeliverEvents({SensorService::LightEvent(12, 1.0f)}), 0u);
  // The queue has nothing enabled by now, but this variant skips that check and still reaches its
  // callback.
  EXPECT_EQ(service->DeliverEventsToAllQueues({SensorService::LightEvent(13, 1.0f)}), 1u);

  // Fields left out take the defaults of Call: handle -1, period 0, latency 0. Deliveries do not
  // appear, as only client calls are recorded.
  std::vector<SensorService::Call> expected = {
      {CallKind::kCreateEventQueue},
      {CallKind::kEnable, SensorService::kLightSensorHandle, 5000, 0},
      {CallKind::kEnable, 42, 5000, 0},
      {CallKind::kDisable, SensorService::kLightSensorHandle},
  };
  EXPECT_EQ(service->Calls(), expected);
}

TEST_F(SensorServiceTest, FailsChosenCallsAndCanReturnNoQueue) {
  auto service = SensorService::Register();
  auto manager = Lookup();
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  std::shared_ptr<IEventQueue> queue;

  // The status is ok although no queue comes back, so a client has to check both.
  service->ReturnNullQueue(true);
  EXPECT_TRUE(manager->createEventQueue(callback, &queue).isOk());
  EXPECT_EQ(queue, nullptr);
  service->ReturnNullQueue(false);

  service->FailCalls(CallKind::kEnable, ISensorManager::RESULT_PERMISSION_DENIED);
  // Only kEnable is set to fail, so creating the queue still succeeds.
  ASSERT_TRUE(manager->createEventQueue(callback, &queue).isOk());
  EXPECT_EQ(queue->enableSensor(SensorService::kLightSensorHandle, 5000, 0)
                .getServiceSpecificError(),
            ISensorManager::RESULT_PERMISSION_DENIED);
  service->ClearFailures();
  EXPECT_TRUE(queue->enableSensor(SensorService::kLightSensorHandle, 5000, 0).isOk());
}

TEST_F(SensorServiceTest, HeldCallsAnswerOnlyWhenReleased) {
  auto service = SensorService::Register();
  auto manager = Lookup();
  service->HoldCalls(CallKind::kGetDefaultSensor);
  // No call has been made yet, so a short wait must run out.
  EXPECT_FALSE(service->WaitForHeldCall(CallKind::kGetDefaultSensor, std::chrono::milliseconds(1)));

  // The held call blocks its thread, so it needs one of its own. std::launch::async is required: a
  // deferred call would start only at get(), and WaitForHeldCall would see nothing.
  auto answer = std::async(std::launch::async, [&] {
    SensorInfo info;
    return manager->getDefaultSensor(SensorType::LIGHT, &info).isOk();
  });
  ASSERT_TRUE(service->WaitForHeldCall(CallKind::kGetDefaultSensor, std::chrono::seconds(10)));
  // A zero wait only polls: timeout means the call has started but has no answer yet.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  service->ReleaseCalls();
  EXPECT_TRUE(answer.get());
}

TEST_F(SensorServiceTest, KilledServiceAnswersDeadAndDeliversNothing) {
  auto service = SensorService::Register();
  auto manager = Lookup();
  auto callback = ndk::SharedRefBase::make<RecordingCallback>();
  std::shared_ptr<IEventQueue> queue;
  ASSERT_TRUE(manager->createEventQueue(callback, &queue).isOk());
  ASSERT_TRUE(queue->enableSensor(SensorService::kLightSensorHandle, 5000, 0).isOk());

  // A call held while the service dies answers dead once released.
  service->HoldCalls(CallKind::kGetDefaultSensor);
  auto held = std::async(std::launch::async, [&] {
    SensorInfo info;
    return manager->getDefaultSensor(SensorType::LIGHT, &info).getStatus();
  });
  ASSERT_TRUE(service->WaitForHeldCall(CallKind::kGetDefaultSensor, std::chrono::seconds(10)));
  // Killed while the call is known to be waiting. It entered with a live binder, so its dead
  // answer must come from the check made after the hold.
  platform::binder::KillBinder(manager->asBinder().get());
  service->ReleaseCalls();
  EXPECT_EQ(held.get(), STATUS_DEAD_OBJECT);

  EXPECT_FALSE(service->IsAlive());
  EXPECT_EQ(queue->disableSensor(SensorService::kLightSensorHandle).getStatus(),
            STATUS_DEAD_OBJECT);
  // The light sensor is still enabled on the queue, as the failed disable changed nothing; the
  // dead service alone is what stops delivery.
  EXPECT_EQ(service->DeliverEvents({SensorService::LightEvent(1, 1.0f)}), 0u);
  EXPECT_TRUE(callback->events().empty());

  // Queues outliving the service answer dead as well.
  platform::binder::ResetServiceManager();
  // Together with the service manager's reference, these are the ones the test holds on the
  // service. The queue refers to the shared state only weakly, so it must answer without it.
  manager.reset();
  service.reset();
  EXPECT_EQ(queue->enableSensor(SensorService::kLightSensorHandle, 5000, 0).getStatus(),
            STATUS_DEAD_OBJECT);
}

}  // namespace
