/*
 * Defines the call types that accompany a session list in IAudioExtension::updateCallStatus, with
 * their names and the list of values.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// How a call reaches the network.
enum class CallType : int32_t {
  // The values travel over binder as 32-bit integers, so both sides have to agree on these
  // numbers.
  UNKNOWN = 0,
  IMS = 1,
  CS = 2,
};

[[nodiscard]] inline std::string toString(CallType val) {
  switch (val) {
    case CallType::UNKNOWN:
      return "UNKNOWN";
    case CallType::IMS:
      return "IMS";
    case CallType::CS:
      return "CS";
    default:
      // Covers numbers outside 0 to 2, so a value of 3 prints as "3".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, CallType val) { return os << toString(val); }

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension

namespace ndk::internal {

// Used by ndk::enum_range to visit the values in this order. An enumerator left out here still
// prints by name but is not found by a loop.
template <>
constexpr inline std::array<::aidl::vendor::zorbel::quenlith::audio::extension::CallType, 3> enum_values<::aidl::vendor::zorbel::quenlith::audio::extension::CallType> = {
    ::aidl::vendor::zorbel::quenlith::audio::extension::CallType::UNKNOWN,
    ::aidl::vendor::zorbel::quenlith::audio::extension::CallType::IMS,
    ::aidl::vendor::zorbel::quenlith::audio::extension::CallType::CS,
};

}  // namespace ndk::internal
