/*
 * Defines the result codes of HCI bring-up, their text form for messages, and the list of values
 * that the NDK's enum iteration reads. A new enumerator has to be added in all three places.
 */
#pragma once

#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::android::hardware::bluetooth {

// Result of IBluetoothHci::initialize, reported through initializationComplete.
enum class Status : int32_t {
  SUCCESS = 0,
  ALREADY_INITIALIZED = 1,
  UNABLE_TO_OPEN_INTERFACE = 2,
  HARDWARE_INITIALIZATION_ERROR = 3,
  UNKNOWN = 4,
};

// There is no default label, so a compiler that checks switches over enums can warn when an
// enumerator has no case.
inline std::string toString(Status value) {
  switch (value) {
    case Status::SUCCESS:
      return "SUCCESS";
    case Status::ALREADY_INITIALIZED:
      return "ALREADY_INITIALIZED";
    case Status::UNABLE_TO_OPEN_INTERFACE:
      return "UNABLE_TO_OPEN_INTERFACE";
    case Status::HARDWARE_INITIALIZATION_ERROR:
      return "HARDWARE_INITIALIZATION_ERROR";
    case Status::UNKNOWN:
      return "UNKNOWN";
  }
  // Reached for a number outside the enumerators, such as one from a newer peer: 7 gives "7".
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace aidl::android::hardware::bluetooth

namespace ndk::internal {
// The array size is written by hand and must grow together with the enum.
template <>
constexpr inline std::array<aidl::android::hardware::bluetooth::Status, 5>
    enum_values<aidl::android::hardware::bluetooth::Status> = {
        aidl::android::hardware::bluetooth::Status::SUCCESS,
        aidl::android::hardware::bluetooth::Status::ALREADY_INITIALIZED,
        aidl::android::hardware::bluetooth::Status::UNABLE_TO_OPEN_INTERFACE,
        aidl::android::hardware::bluetooth::Status::HARDWARE_INITIALIZATION_ERROR,
        aidl::android::hardware::bluetooth::Status::UNKNOWN,
};
}  // namespace ndk::internal
