#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "aidl/android/frameworks/sensorservice/BnSensorManager.h"
#include "aidl/android/hardware/sensors/Event.h"

namespace platform::sim {

namespace detail {
struct SensorServiceCore;
}  // namespace detail

// Simulated Android sensor service, driven by tests.
//
// It lists an accelerometer and, unless configured otherwise, a default light
// sensor; it records every call; it can fail chosen calls, hold them until the
// test releases them (a slow service) and deliver events to the event queues'
// callbacks from a thread of its own. After platform::binder::KillBinder() on
// its binder every call answers STATUS_DEAD_OBJECT and no event is delivered.
//
// Thread-safe: calls may come from any thread. Event queues keep the
// service's shared state, so they stay usable (and answer dead) after the
// service object is gone.
class SensorService : public ::aidl::android::frameworks::sensorservice::BnSensorManager {
 public:
  static constexpr int32_t kAccelerometerHandle = 1;
  static constexpr int32_t kLightSensorHandle = 7;
  // The instance the service is registered under.
  static const char* InstanceName();

  enum class CallKind { kGetSensorList, kGetDefaultSensor, kCreateEventQueue, kEnable, kDisable };
  struct Call {
    CallKind kind;
    int32_t handle = -1;  // enable/disable: the sensor; getDefaultSensor: the type
    int32_t sampling_period_us = 0;
    int64_t max_report_latency_us = 0;
    bool operator==(const Call&) const = default;
  };

  // Creates a service. `with_light_sensor` false: no light sensor is listed.
  static std::shared_ptr<SensorService> Make(bool with_light_sensor = true);
  // Creates a service and registers it with the service manager.
  static std::shared_ptr<SensorService> Register(bool with_light_sensor = true);

  SensorService();
  ~SensorService() override;

  // ISensorManager
  ndk::ScopedAStatus getSensorList(
      std::vector<::aidl::android::hardware::sensors::SensorInfo>* _aidl_return) override;
  ndk::ScopedAStatus getDefaultSensor(
      ::aidl::android::hardware::sensors::SensorType type,
      ::aidl::android::hardware::sensors::SensorInfo* _aidl_return) override;
  ndk::ScopedAStatus createEventQueue(
      const std::shared_ptr<::aidl::android::frameworks::sensorservice::IEventQueueCallback>&
          callback,
      std::shared_ptr<::aidl::android::frameworks::sensorservice::IEventQueue>* _aidl_return)
      override;

  // --- Test controls ---
  void SetLightSensor(bool present);
  // Calls of `kind` fail with this service-specific error until cleared.
  void FailCalls(CallKind kind, int32_t service_error);
  void ClearFailures();
  // createEventQueue answers ok with a null queue.
  void ReturnNullQueue(bool null_queue);

  // Calls of `kind` wait (without answering) until ReleaseCalls().
  void HoldCalls(CallKind kind);
  void ReleaseCalls();
  // True once a call of `kind` is waiting in a hold, false after `timeout`.
  bool WaitForHeldCall(CallKind kind, std::chrono::milliseconds timeout);

  // Delivers `events` in order, on a thread of the service, to the callback of
  // every queue that has a sensor enabled, whatever the events' handles are.
  // Returns once delivered; the result is the number of callbacks reached.
  size_t DeliverEvents(const std::vector<::aidl::android::hardware::sensors::Event>& events);
  // As DeliverEvents, but to every queue ever created, enabled or not.
  size_t DeliverEventsToAllQueues(
      const std::vector<::aidl::android::hardware::sensors::Event>& events);

  std::vector<Call> Calls() const;
  // Sensors enabled over all queues.
  std::vector<int32_t> EnabledSensors() const;
  size_t QueueCount() const;
  bool IsAlive() const;

  // Builders for events of the listed sensors.
  static ::aidl::android::hardware::sensors::Event LightEvent(int64_t timestamp_ns, float lux);
  static ::aidl::android::hardware::sensors::Event AccelerometerEvent(int64_t timestamp_ns);

 private:
  std::shared_ptr<detail::SensorServiceCore> core_;
  ndk::ScopedAIBinder_DeathRecipient death_recipient_;
};

}  // namespace platform::sim
