/*
 * Plain record of a sensor's identity, limits and reporting properties, with a short text form.
 */
#pragma once

#include <cstdint>
#include <string>

#include "aidl/android/hardware/sensors/SensorType.h"

namespace aidl::android::hardware::sensors {

// Description of one sensor as the sensor service lists it.
struct SensorInfo {
  int32_t sensorHandle = 0;
  std::string name;
  std::string vendor;
  int32_t version = 0;
  // The type as an enum, kept next to the free-text typeAsString; nothing here keeps the two in
  // step.
  SensorType type = SensorType::META_DATA;
  std::string typeAsString;
  float maxRange = 0.0f;
  float resolution = 0.0f;
  float power = 0.0f;
  int32_t minDelayUs = 0;
  int32_t fifoReservedEventCount = 0;
  int32_t fifoMaxEventCount = 0;
  std::string requiredPermission;
  int32_t maxDelayUs = 0;
  int32_t flags = 0;

  // Prints only handle, name, vendor and type, so two records that differ elsewhere can give the
  // same text.
  std::string toString() const {
    return "SensorInfo{sensorHandle: " + std::to_string(sensorHandle) + ", name: " + name +
           ", vendor: " + vendor + ", type: " + sensors::toString(type) + "}";
  }
};

}  // namespace aidl::android::hardware::sensors
