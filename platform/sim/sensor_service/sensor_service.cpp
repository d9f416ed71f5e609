// Answers sensor manager and event queue calls from state that a test sets. SensorService and each
// SimEventQueue pass every binder call through SensorServiceCore::Enter, which records it, may
// hold it and may fail it; only then does the method do its own work. The core's mutex guards the
// switches, the call log, the queue list and the sensors enabled on each queue, and one condition
// variable serves both held calls and the test waiting for them. Events go the other way:
// callbacks are collected under the mutex and called on a separate thread after it is released.
#define LOG_TAG "sim.SensorService"

#include "platform/sim/sensor_service/sensor_service.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <android/binder_ibinder.h>
#include <android/binder_manager.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "aidl/android/frameworks/sensorservice/BnEventQueue.h"

namespace platform::sim {

using ::aidl::android::frameworks::sensorservice::BnEventQueue;
using ::aidl::android::frameworks::sensorservice::IEventQueue;
using ::aidl::android::frameworks::sensorservice::IEventQueueCallback;
using ::aidl::android::frameworks::sensorservice::ISensorManager;
using ::aidl::android::hardware::sensors::Event;
using ::aidl::android::hardware::sensors::SensorInfo;
using ::aidl::android::hardware::sensors::SensorType;
using CallKind = SensorService::CallKind;

namespace {

// Declared early because the core lists the queues, while the queue class needs the complete core.
class SimEventQueue;

// A transport status, not a service-specific error, so clients see it as they would a dead service
// process.
ndk::ScopedAStatus DeadObject() { return ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT); }

// The delay limits are in microseconds: 5000 is at most 200 events a second, 1000000 at least one.
// They are only reported; enableSensor does not hold callers to them.
SensorInfo LightSensorInfo() {
  SensorInfo info;
  info.sensorHandle = SensorService::kLightSensorHandle;
  info.name = "sim ambient light";
  info.vendor = "sim";
  info.version = 1;
  info.type = SensorType::LIGHT;
  info.typeAsString = "android.sensor.light";
  info.maxRange = 60000.0f;
  info.resolution = 0.01f;
  info.minDelayUs = 5000;
  info.maxDelayUs = 1000000;
  return info;
}

SensorInfo AccelerometerInfo() {
  SensorInfo info;
  info.sensorHandle = SensorService::kAccelerometerHandle;
  info.name = "sim accelerometer";
  info.vendor = "sim";
  info.version = 1;
  info.type = SensorType::ACCELEROMETER;
  info.typeAsString = "android.sensor.accelerometer";
  info.maxRange = 78.4f;
  info.resolution = 0.0024f;
  info.minDelayUs = 2500;
  info.maxDelayUs = 200000;
  return info;
}

}  // namespace

namespace detail {

// State shared by the service and its event queues.
struct SensorServiceCore {
  mutable std::mutex mutex;
  std::condition_variable changed;
  // Goes from true to false once and is not set back.
  bool alive GUARDED_BY(mutex) = true;
  bool light_sensor GUARDED_BY(mutex) = true;
  bool null_queue GUARDED_BY(mutex) = false;
  std::map<CallKind, int32_t> failures GUARDED_BY(mutex);
  std::set<CallKind> held GUARDED_BY(mutex);
  // A multiset, because several calls of one kind can be held at the same time.
  std::multiset<CallKind> waiting GUARDED_BY(mutex);
  std::vector<SensorService::Call> calls GUARDED_BY(mutex);
  // Strong references that are not removed while the core lives. Queues point back weakly, so no
  // ownership cycle forms.
  std::vector<std::shared_ptr<SimEventQueue>> queues GUARDED_BY(mutex);

  // Records a call, waits while its kind is held, then gives the status it
  // fails with, if any.
  std::optional<ndk::ScopedAStatus> Enter(const SensorService::Call& call, bool binder_alive) {
    // Locks the mutex itself, so callers must not hold it. It is released on return, and a caller
    // that gets nullopt locks again for its own work.
    std::unique_lock<std::mutex> lock(mutex);
    calls.push_back(call);
    if (held.count(call.kind) != 0) {
      auto it = waiting.insert(call.kind);
      // Wakes WaitForHeldCall, which sleeps on the same condition variable.
      changed.notify_all();
      changed.wait(lock, [&] { return held.count(call.kind) == 0; });
      // Erasing by iterator removes this call's entry only; erasing by kind would drop the other
      // waiting calls too.
      waiting.erase(it);
    }
    // `binder_alive` was sampled before any hold. A death during the hold shows in `alive`, so
    // that is tested after the wait, and being dead takes precedence over a configured failure.
    if (!binder_alive) alive = false;
    if (!alive) return DeadObject();
    // Looked up after the wait, so a failure set or cleared while the call was held still counts.
    auto failure = failures.find(call.kind);
    if (failure != failures.end()) {
      return ndk::ScopedAStatus::fromServiceSpecificError(failure->second);
    }
    return std::nullopt;
  }

  // A plain function taking a cookie, as the NDK's death recipient requires. It does not wake held
  // calls; they stay held until released and then answer dead.
  static void OnBinderDied(void* cookie) {
    auto* core = static_cast<SensorServiceCore*>(cookie);
    std::lock_guard<std::mutex> lock(core->mutex);
    core->alive = false;
  }
};

}  // namespace detail

namespace {

// One client connection: the sensors enabled on it and its callback.
class SimEventQueue : public BnEventQueue {
 public:
  SimEventQueue(std::weak_ptr<detail::SensorServiceCore> core,
                std::shared_ptr<IEventQueueCallback> callback)
      : core_(std::move(core)), callback_(std::move(callback)) {}

  ndk::ScopedAStatus enableSensor(int32_t handle, int32_t sampling_period_us,
                                  int64_t max_report_latency_us) override {
    auto core = core_.lock();
    if (core == nullptr) return DeadObject();
    // Recorded as received, before validation, so rejected arguments also show up in Calls().
    SensorService::Call call{CallKind::kEnable, handle, sampling_period_us, max_report_latency_us};
    if (auto status = core->Enter(call, BinderAlive())) return std::move(*status);
    std::lock_guard<std::mutex> lock(core->mutex);
    bool known = handle == SensorService::kAccelerometerHandle ||
                 (handle == SensorService::kLightSensorHandle && core->light_sensor);
    if (!known || sampling_period_us < 0 || max_report_latency_us < 0) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ISensorManager::RESULT_BAD_VALUE);
    }
    // A set: enabling a sensor twice leaves one entry, so one disable undoes both. The period and
    // latency are kept only in the call log.
    enabled_.insert(handle);
    return ndk::ScopedAStatus::ok();
  }

  ndk::ScopedAStatus disableSensor(int32_t handle) override {
    auto core = core_.lock();
    if (core == nullptr) return DeadObject();
    if (auto status = core->Enter({CallKind::kDisable, handle}, BinderAlive())) {
      return std::move(*status);
    }
    std::lock_guard<std::mutex> lock(core->mutex);
    // Only sensors enabled on this very queue can be disabled; a second disable of the same handle
    // gets RESULT_BAD_VALUE.
    if (enabled_.erase(handle) == 0) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ISensorManager::RESULT_BAD_VALUE);
    }
    return ndk::ScopedAStatus::ok();
  }

  // Called with the core's mutex held.
  bool HasEnabledSensor() const { return !enabled_.empty(); }
  const std::set<int32_t>& Enabled() const { return enabled_; }
  const std::shared_ptr<IEventQueueCallback>& callback() const { return callback_; }

 private:
  bool BinderAlive() { return AIBinder_isAlive(asBinder().get()); }

  const std::weak_ptr<detail::SensorServiceCore> core_;
  const std::shared_ptr<IEventQueueCallback> callback_;
  std::set<int32_t> enabled_;  // guarded by the core's mutex
};

// Must be called without the core's mutex, so that a callback may call back into the service
// without deadlock. Each event goes to all callbacks before the next one: two events and callbacks
// A and B give A1, B1, A2, B2. A failing onEvent is logged and still counted in the result.
size_t Deliver(const std::vector<std::shared_ptr<IEventQueueCallback>>& callbacks,
               const std::vector<Event>& events) {
  // Events reach clients on a service thread, never on the test's own.
  std::thread sender([&] {
    for (const Event& event : events) {
      for (const auto& callback : callbacks) {
        ndk::ScopedAStatus status = callback->onEvent(event);
        if (!status.isOk()) {
          LOG(WARNING) << __func__ << ": onEvent failed: " << status.getDescription();
        }
      }
    }
  });
  // The thread uses the arguments by reference, so it has to finish before they go out of scope.
  sender.join();
  return callbacks.size();
}

}  // namespace

const char* SensorService::InstanceName() {
  // Static, so the returned pointer stays valid after the call.
  static const std::string name = std::string(ISensorManager::descriptor) + "/default";
  return name.c_str();
}

std::shared_ptr<SensorService> SensorService::Make(bool with_light_sensor) {
  auto service = ndk::SharedRefBase::make<SensorService>();
  service->SetLightSensor(with_light_sensor);
  return service;
}

std::shared_ptr<SensorService> SensorService::Register(bool with_light_sensor) {
  auto service = Make(with_light_sensor);
  ndk::SpAIBinder binder = service->asBinder();
  CHECK_EQ(AServiceManager_addService(binder.get(), InstanceName()), EX_NONE)
      << "failed to register " << InstanceName();
  // The service manager keeps the binder: a kill reaches the service.
  service->death_recipient_.set(AIBinder_DeathRecipient_new(&detail::SensorServiceCore::OnBinderDied));
  // The cookie is a bare pointer that does not keep the core alive; the destructor therefore drops
  // the recipient before `core_` is released.
  CHECK_EQ(AIBinder_linkToDeath(binder.get(), service->death_recipient_.get(),
                                service->core_.get()),
           STATUS_OK);
  return service;
}

SensorService::SensorService() : core_(std::make_shared<detail::SensorServiceCore>()) {}

SensorService::~SensorService() {
  // Queues may outlive the service: they answer dead from now on.
  death_recipient_.set(nullptr);
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->alive = false;
  // A held queue call keeps the core alive through its own reference. Without this release it
  // would wait forever; now it wakes and finds `alive` false.
  core_->held.clear();
  core_->changed.notify_all();
}

ndk::ScopedAStatus SensorService::getSensorList(std::vector<SensorInfo>* _aidl_return) {
  if (auto status = core_->Enter({CallKind::kGetSensorList}, AIBinder_isAlive(asBinder().get()))) {
    return std::move(*status);
  }
  std::lock_guard<std::mutex> lock(core_->mutex);
  _aidl_return->clear();
  _aidl_return->push_back(AccelerometerInfo());
  if (core_->light_sensor) _aidl_return->push_back(LightSensorInfo());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SensorService::getDefaultSensor(SensorType type, SensorInfo* _aidl_return) {
  // The log has no field for a type, so it goes into `handle`.
  Call call{CallKind::kGetDefaultSensor, static_cast<int32_t>(type)};
  if (auto status = core_->Enter(call, AIBinder_isAlive(asBinder().get()))) {
    return std::move(*status);
  }
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (type == SensorType::LIGHT && core_->light_sensor) {
    *_aidl_return = LightSensorInfo();
  } else if (type == SensorType::ACCELEROMETER) {
    *_aidl_return = AccelerometerInfo();
  } else {
    // Also the answer for LIGHT while the light sensor is switched off.
    return ndk::ScopedAStatus::fromServiceSpecificError(ISensorManager::RESULT_NOT_EXIST);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus SensorService::createEventQueue(
    const std::shared_ptr<IEventQueueCallback>& callback,
    std::shared_ptr<IEventQueue>* _aidl_return) {
  if (auto status =
          core_->Enter({CallKind::kCreateEventQueue}, AIBinder_isAlive(asBinder().get()))) {
    return std::move(*status);
  }
  // Checked after Enter, so a call with a null callback is recorded, and a configured failure
  // takes precedence over it.
  if (callback == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  }
  std::lock_guard<std::mutex> lock(core_->mutex);
  // No queue is created here, so QueueCount() does not grow.
  if (core_->null_queue) {
    _aidl_return->reset();
    return ndk::ScopedAStatus::ok();
  }
  auto queue = ndk::SharedRefBase::make<SimEventQueue>(core_, callback);
  core_->queues.push_back(queue);
  *_aidl_return = queue;
  return ndk::ScopedAStatus::ok();
}

// Affects later listings and enables; a light sensor already enabled on a queue stays enabled.
void SensorService::SetLightSensor(bool present) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->light_sensor = present;
}

void SensorService::FailCalls(CallKind kind, int32_t service_error) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  // One error per kind: a second call for the same kind replaces the first.
  core_->failures[kind] = service_error;
}

void SensorService::ClearFailures() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->failures.clear();
}

void SensorService::ReturnNullQueue(bool null_queue) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->null_queue = null_queue;
}

void SensorService::HoldCalls(CallKind kind) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->held.insert(kind);
}

// Ends the holds of all kinds, not just one.
void SensorService::ReleaseCalls() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->held.clear();
  core_->changed.notify_all();
}

bool SensorService::WaitForHeldCall(CallKind kind, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(core_->mutex);
  return core_->changed.wait_for(lock, timeout,
                                 [&] { return core_->waiting.count(kind) != 0; });
}

size_t SensorService::DeliverEvents(const std::vector<Event>& events) {
  std::vector<std::shared_ptr<IEventQueueCallback>> callbacks;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    // Reads the recorded state and does not ask the binder.
    if (!core_->alive) return 0;
    for (const auto& queue : core_->queues) {
      // The callbacks are copied out so that the mutex is free while they run.
      if (queue->HasEnabledSensor()) callbacks.push_back(queue->callback());
    }
  }
  return Deliver(callbacks, events);
}

size_t SensorService::DeliverEventsToAllQueues(const std::vector<Event>& events) {
  std::vector<std::shared_ptr<IEventQueueCallback>> callbacks;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->alive) return 0;
    for (const auto& queue : core_->queues) callbacks.push_back(queue->callback());
  }
  return Deliver(callbacks, events);
}

std::vector<SensorService::Call> SensorService::Calls() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->calls;
}

// A sensor enabled on two queues appears twice: {1, 7} and {7} give {1, 7, 7}. Sorting makes the
// result independent of queue order.
std::vector<int32_t> SensorService::EnabledSensors() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  std::vector<int32_t> handles;
  for (const auto& queue : core_->queues) {
    handles.insert(handles.end(), queue->Enabled().begin(), queue->Enabled().end());
  }
  std::sort(handles.begin(), handles.end());
  return handles;
}

size_t SensorService::QueueCount() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->queues.size();
}

bool SensorService::IsAlive() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->alive;
}

Event SensorService::LightEvent(int64_t timestamp_ns, float lux) {
  Event event;
  event.timestamp = timestamp_ns;
  event.sensorHandle = kLightSensorHandle;
  event.sensorType = SensorType::LIGHT;
  // The payload is a tagged union: a light event uses the scalar, an accelerometer event the
  // vector.
  event.payload.set<Event::EventPayload::Tag::scalar>(lux);
  return event;
}

Event SensorService::AccelerometerEvent(int64_t timestamp_ns) {
  Event event;
  event.timestamp = timestamp_ns;
  event.sensorHandle = kAccelerometerHandle;
  event.sensorType = SensorType::ACCELEROMETER;
  // A fixed reading: gravity's 9.81 along z, as for a device lying still.
  event.payload.set<Event::EventPayload::Tag::vec3>(
      Event::EventPayload::Vec3{0.0f, 0.0f, 9.81f, 3});
  return event;
}

}  // namespace platform::sim
