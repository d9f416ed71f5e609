// Logs under the calling process's default tag.
#include "biometrics/face/morvath/sensors/ambient_light_sensor.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <utility>

#include "aidl/android/frameworks/sensorservice/IEventQueue.h"
#include "aidl/android/frameworks/sensorservice/ISensorManager.h"
#include "aidl/android/hardware/sensors/SensorInfo.h"
#include "aidl/android/hardware/sensors/SensorType.h"
#include "biometrics/face/morvath/sensors/binder_event_queue_callback.h"
#include "biometrics/face/morvath/sensors/sensor_event_consumer.h"
#include "biometrics/face/morvath/sensors/single_instance.h"
#include "biometrics/face/morvath/sensors/steady_deadline.h"

namespace qelu {

using ::aidl::android::frameworks::sensorservice::IEventQueue;
using ::aidl::android::frameworks::sensorservice::ISensorManager;
using ::aidl::android::hardware::sensors::SensorInfo;
using ::aidl::android::hardware::sensors::SensorType;

namespace {

constexpr int32_t kSamplingPeriodUs = 5000;
constexpr int64_t kMaxReportLatencyUs = 0;

// The one connection to the light sensor.
struct Connection {
  // Present from EnableAls() until the disconnect task has finished.
  std::unique_ptr<SensorEventConsumer> consumer;
  std::weak_ptr<SensorEventsView> consumer_view;
  std::weak_ptr<BinderEventQueueCallback> callback;
  // Present while the sensor is enabled.
  std::shared_ptr<IEventQueue> event_queue;
  int32_t sensor_handle = -1;
  std::future<void> connect_result;
  std::future<void> disconnect_result;
};

// Process-wide; never destroyed. The mutex is never held while calling the
// sensor service or waiting for a task.
//
// Futures of std::async tasks block in their destructor until the task ends,
// and the tasks take the mutex: a future leaving the record is therefore
// always destroyed after the mutex is released.
struct AlsState {
  AlsState() {
    static std::atomic_flag is_second_call = ATOMIC_FLAG_INIT;
    internal::CheckSingleInstance(is_second_call);
  }

  std::mutex mutex;
  Connection connection GUARDED_BY(mutex);
};

AlsState* GetAlsState() {
  static AlsState* state = new AlsState();
  return state;
}

// The handle of the default light sensor, or -1.
int32_t GetAlsHandle(ISensorManager& sensor_manager) {
  SensorInfo info;
  ndk::ScopedAStatus ret = sensor_manager.getDefaultSensor(SensorType::LIGHT, &info);
  if (!ret.isOk()) {
    LOG(ERROR) << __func__ << " failed to get default light sensor: " << ret.getDescription();
    return -1;
  }
  return info.sensorHandle;
}

// An event queue delivering to `callback` with sensor `handle` enabled, or
// null.
std::shared_ptr<IEventQueue> CreateProducer(
    ISensorManager& sensor_manager, const std::shared_ptr<BinderEventQueueCallback>& callback,
    int32_t handle) {
  std::shared_ptr<IEventQueue> queue;
  ndk::ScopedAStatus ret = sensor_manager.createEventQueue(callback, &queue);
  if (!ret.isOk() || queue == nullptr) {
    LOG(ERROR) << __func__ << " failed to create IEventQueue, ret: " << ret.getDescription();
    return nullptr;
  }
  ret = queue->enableSensor(handle, kSamplingPeriodUs, kMaxReportLatencyUs);
  if (!ret.isOk()) {
    LOG(ERROR) << __func__ << " failed to enable sensor: " << handle
               << ", ret: " << ret.getDescription();
    return nullptr;
  }
  return queue;
}

void DestroyProducer(std::shared_ptr<IEventQueue> queue, int32_t handle) {
  if (queue == nullptr) {
    LOG(ERROR) << __func__ << " can't disable the sensor, the producer is null.";
    return;
  }
  ndk::ScopedAStatus ret = queue->disableSensor(handle);
  if (!ret.isOk()) {
    LOG(ERROR) << __func__ << " failed to disable sensor: " << handle
               << ", ret: " << ret.getDescription();
  }
}

// Runs on the connect task's thread.
template <typename SensorsApi>
void FinishConnectBlocking() {
  AlsState* state = GetAlsState();
  SensorEventConsumer* consumer = nullptr;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    CHECK(state->connection.consumer);
    // Stays valid: the disconnect task waits for this task first.
    consumer = state->connection.consumer.get();
  }

  std::shared_ptr<ISensorManager> sensor_manager = SensorsApi::GetSensorManager();
  if (sensor_manager == nullptr) {
    LOG(ERROR) << __func__ << " failed to get ISensorManager";
    return;
  }

  const int32_t handle = GetAlsHandle(*sensor_manager);
  if (handle == -1) {
    LOG(ERROR) << __func__ << " failed to get a sensor handle.";
    return;
  }

  auto callback = ndk::SharedRefBase::make<BinderEventQueueCallback>(handle, consumer);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->connection.callback = callback;
    state->connection.sensor_handle = handle;
  }

  std::shared_ptr<IEventQueue> queue = CreateProducer(*sensor_manager, callback, handle);
  if (queue == nullptr) {
    LOG(ERROR) << __func__ << " failed to create a producer.";
    return;
  }

  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->connection.event_queue = queue;
  }
  consumer->NotifyProducerReady();
  LOG(INFO) << __func__ << " connected to ALS, binder: " << queue->asBinder().get();
}

// Runs on the disconnect task's thread.
void FinishDisconnectBlocking() {
  AlsState* state = GetAlsState();
  std::future<void> connect_result;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    connect_result = std::move(state->connection.connect_result);
  }
  if (connect_result.valid()) connect_result.wait();

  std::shared_ptr<IEventQueue> queue;
  std::weak_ptr<BinderEventQueueCallback> weak_callback;
  int32_t handle = -1;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    queue = std::move(state->connection.event_queue);
    weak_callback = state->connection.callback;
    handle = state->connection.sensor_handle;
  }

  const void* binder = queue != nullptr ? queue->asBinder().get() : nullptr;
  DestroyProducer(std::move(queue), handle);

  if (auto callback = weak_callback.lock()) callback->StopConsuming();

  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->connection.consumer.reset();
  }
  LOG(INFO) << __func__ << " disconnected from ALS, binder: " << binder;
}

// The release step of the last view: starts the disconnect. The consumer
// itself is deleted by the disconnect task.
void StartDisconnect(SensorEventsView* consumer_view) {
  AlsState* state = GetAlsState();
  std::future<void> earlier_result;  // destroyed after the unlock
  std::lock_guard<std::mutex> lock(state->mutex);
  CHECK(consumer_view);
  CHECK(state->connection.consumer.get() == consumer_view);
  CHECK(state->connection.consumer_view.expired());
  earlier_result = std::move(state->connection.disconnect_result);
  state->connection.disconnect_result = std::async(std::launch::async, &FinishDisconnectBlocking);
}

}  // namespace

template <typename SensorsApi>
std::shared_ptr<SensorEventsView> EnableAls() {
  AlsState* state = GetAlsState();
  Connection old_connection;  // destroyed after the unlock
  std::lock_guard<std::mutex> lock(state->mutex);
  if (state->connection.consumer) {
    // Null while the old connection is still disconnecting.
    return state->connection.consumer_view.lock();
  }

  auto consumer = std::make_unique<SensorEventConsumer>();
  std::shared_ptr<SensorEventsView> view(consumer.get(), &StartDisconnect);
  std::future<void> connect_result =
      std::async(std::launch::async, &FinishConnectBlocking<SensorsApi>);

  old_connection = std::move(state->connection);
  state->connection = Connection{};
  state->connection.consumer = std::move(consumer);
  state->connection.consumer_view = view;
  state->connection.connect_result = std::move(connect_result);
  return view;
}

template std::shared_ptr<SensorEventsView> EnableAls<RealSensorsApi>();
template std::shared_ptr<SensorEventsView> EnableAls<FakeSensorsApi>();

bool AwaitSensorDisconnect(std::chrono::nanoseconds timeout) {
  const auto deadline = internal::SteadyDeadline(std::chrono::steady_clock::now(), timeout);
  AlsState* state = GetAlsState();
  std::future<void> result;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    result = std::move(state->connection.disconnect_result);
  }
  if (!result.valid()) return true;  // nothing pending
  if (result.wait_until(deadline) == std::future_status::ready) {
    result.get();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // A newer disconnect may have been stored meanwhile; it is the one a later
    // call must wait for, and this one is past deleting its consumer.
    if (!state->connection.disconnect_result.valid()) {
      state->connection.disconnect_result = std::move(result);
    }
  }
  return false;
}

}  // namespace qelu
