#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <android/binder_auto_utils.h>
#include <android/binder_interface_utils.h>

#include "aidl/android/frameworks/sensorservice/IEventQueue.h"
#include "aidl/android/frameworks/sensorservice/IEventQueueCallback.h"
#include "aidl/android/hardware/sensors/SensorInfo.h"
#include "aidl/android/hardware/sensors/SensorType.h"

namespace aidl::android::frameworks::sensorservice {

// The sensor service: lists sensors and opens event queues. Errors are
// service-specific RESULT_* codes.
class ISensorManager : public ndk::ICInterface {
 public:
  static inline const char* descriptor = "android.frameworks.sensorservice.ISensorManager";

  // The interface served by `binder`, or null when it serves another one.
  static std::shared_ptr<ISensorManager> fromBinder(const ndk::SpAIBinder& binder) {
    return ndk::interfaceFromBinder<ISensorManager>(binder);
  }

  static constexpr int32_t RESULT_NOT_EXIST = 1;
  static constexpr int32_t RESULT_NO_MEMORY = 2;
  static constexpr int32_t RESULT_NO_INIT = 3;
  static constexpr int32_t RESULT_PERMISSION_DENIED = 4;
  static constexpr int32_t RESULT_BAD_VALUE = 5;
  static constexpr int32_t RESULT_INVALID_OPERATION = 6;
  static constexpr int32_t RESULT_UNKNOWN_ERROR = 7;

  virtual ndk::ScopedAStatus getSensorList(
      std::vector<::aidl::android::hardware::sensors::SensorInfo>* _aidl_return) = 0;
  // RESULT_NOT_EXIST when the device has no sensor of that type.
  virtual ndk::ScopedAStatus getDefaultSensor(
      ::aidl::android::hardware::sensors::SensorType type,
      ::aidl::android::hardware::sensors::SensorInfo* _aidl_return) = 0;
  virtual ndk::ScopedAStatus createEventQueue(
      const std::shared_ptr<IEventQueueCallback>& callback,
      std::shared_ptr<IEventQueue>* _aidl_return) = 0;
};

}  // namespace aidl::android::frameworks::sensorservice
