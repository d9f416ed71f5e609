/*
 * Defines the sensor type numbers, their names and the list that lets code iterate over them. The
 * three parts are maintained by hand and must change together: a new type needs an enumerator, a
 * case in toString() and an entry in enum_values. Values that have no enumerator can still be held
 * and printed, because the enum has a fixed int32_t underlying type.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <android/binder_interface_utils.h>

namespace aidl::android::hardware::sensors {

// Kinds of sensor, as numbered by the sensors HAL.
enum class SensorType : int32_t {
  // Numbers cross the binder interface, so existing ones must keep their value. They have gaps,
  // for example between PRESSURE = 6 and PROXIMITY = 8, so they do not serve as indexes into
  // enum_values.
  META_DATA = 0,
  ACCELEROMETER = 1,
  MAGNETIC_FIELD = 2,
  ORIENTATION = 3,
  GYROSCOPE = 4,
  LIGHT = 5,
  PRESSURE = 6,
  PROXIMITY = 8,
  GRAVITY = 9,
  LINEAR_ACCELERATION = 10,
  ROTATION_VECTOR = 11,
  RELATIVE_HUMIDITY = 12,
  AMBIENT_TEMPERATURE = 13,
  STEP_DETECTOR = 18,
  STEP_COUNTER = 19,
  HEART_RATE = 21,
  POSE_6DOF = 28,
  ADDITIONAL_INFO = 33,
  DEVICE_PRIVATE_BASE = 65536,
};

// Has no default case, which lets a compiler with switch warnings point out an enumerator that was
// not given a name.
inline std::string toString(SensorType type) {
  switch (type) {
    case SensorType::META_DATA: return "META_DATA";
    case SensorType::ACCELEROMETER: return "ACCELEROMETER";
    case SensorType::MAGNETIC_FIELD: return "MAGNETIC_FIELD";
    case SensorType::ORIENTATION: return "ORIENTATION";
    case SensorType::GYROSCOPE: return "GYROSCOPE";
    case SensorType::LIGHT: return "LIGHT";
    case SensorType::PRESSURE: return "PRESSURE";
    case SensorType::PROXIMITY: return "PROXIMITY";
    case SensorType::GRAVITY: return "GRAVITY";
    case SensorType::LINEAR_ACCELERATION: return "LINEAR_ACCELERATION";
    case SensorType::ROTATION_VECTOR: return "ROTATION_VECTOR";
    case SensorType::RELATIVE_HUMIDITY: return "RELATIVE_HUMIDITY";
    case SensorType::AMBIENT_TEMPERATURE: return "AMBIENT_TEMPERATURE";
    case SensorType::STEP_DETECTOR: return "STEP_DETECTOR";
    case SensorType::STEP_COUNTER: return "STEP_COUNTER";
    case SensorType::HEART_RATE: return "HEART_RATE";
    case SensorType::POSE_6DOF: return "POSE_6DOF";
    case SensorType::ADDITIONAL_INFO: return "ADDITIONAL_INFO";
    case SensorType::DEVICE_PRIVATE_BASE: return "DEVICE_PRIVATE_BASE";
  }
  // A value without an enumerator comes out as its number: 77 gives "77".
  return std::to_string(static_cast<int32_t>(type));
}

}  // namespace aidl::android::hardware::sensors

namespace ndk::internal {
// Read by ndk::enum_range<SensorType>(). The size must equal the number of enumerators: an entry
// too many does not compile, and one too few leaves a trailing value 0, which repeats META_DATA.
// Position and value differ after the first gap: PROXIMITY is at index 7 but has value 8.
template <>
constexpr inline std::array<aidl::android::hardware::sensors::SensorType, 19>
    enum_values<aidl::android::hardware::sensors::SensorType> = {
        aidl::android::hardware::sensors::SensorType::META_DATA,
        aidl::android::hardware::sensors::SensorType::ACCELEROMETER,
        aidl::android::hardware::sensors::SensorType::MAGNETIC_FIELD,
        aidl::android::hardware::sensors::SensorType::ORIENTATION,
        aidl::android::hardware::sensors::SensorType::GYROSCOPE,
        aidl::android::hardware::sensors::SensorType::LIGHT,
        aidl::android::hardware::sensors::SensorType::PRESSURE,
        aidl::android::hardware::sensors::SensorType::PROXIMITY,
        aidl::android::hardware::sensors::SensorType::GRAVITY,
        aidl::android::hardware::sensors::SensorType::LINEAR_ACCELERATION,
        aidl::android::hardware::sensors::SensorType::ROTATION_VECTOR,
        aidl::android::hardware::sensors::SensorType::RELATIVE_HUMIDITY,
        aidl::android::hardware::sensors::SensorType::AMBIENT_TEMPERATURE,
        aidl::android::hardware::sensors::SensorType::STEP_DETECTOR,
        aidl::android::hardware::sensors::SensorType::STEP_COUNTER,
        aidl::android::hardware::sensors::SensorType::HEART_RATE,
        aidl::android::hardware::sensors::SensorType::POSE_6DOF,
        aidl::android::hardware::sensors::SensorType::ADDITIONAL_INFO,
        aidl::android::hardware::sensors::SensorType::DEVICE_PRIVATE_BASE,
};
}  // namespace ndk::internal
