/*
 * Defines the features that IDcHandler::setFeatureEnabled can switch, with their names and the
 * list of values for loops.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Features the device controller switches.
enum class MorfaneFeature : int32_t {
  // Values are plain consecutive numbers, not bits, so features cannot be combined in one
  // argument; each needs its own call.
  UKT_MONITOR_MODE = 0,
  PVX_CONTROL_AIDL_ONLY = 1,
  VOIP_ROLLBACL_FM = 2,
};

[[nodiscard]] inline std::string toString(MorfaneFeature val) {
  switch (val) {
    case MorfaneFeature::UKT_MONITOR_MODE:
      return "UKT_MONITOR_MODE";
    case MorfaneFeature::PVX_CONTROL_AIDL_ONLY:
      return "PVX_CONTROL_AIDL_ONLY";
    case MorfaneFeature::VOIP_ROLLBACL_FM:
      return "VOIP_ROLLBACL_FM";
    default:
      // A number outside 0 to 2 has no name here and prints in decimal, for example "3".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, MorfaneFeature val) { return os << toString(val); }

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension

namespace ndk::internal {

// Walked by ndk::enum_range. A lookup by name that loops over it can find a feature only if the
// feature is listed here.
template <>
constexpr inline std::array<::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature, 3> enum_values<::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature> = {
    ::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature::UKT_MONITOR_MODE,
    ::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature::PVX_CONTROL_AIDL_ONLY,
    ::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature::VOIP_ROLLBACL_FM,
};

}  // namespace ndk::internal
