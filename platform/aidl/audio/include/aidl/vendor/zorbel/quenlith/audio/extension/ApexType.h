/*
 * Defines the module kinds passed to IFerulHandler, with their text form and the value list for
 * loops over the enum.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Kinds of module update the update agent reports.
enum class ApexType : int32_t {
  RESOURCE = 0,
};

[[nodiscard]] inline std::string toString(ApexType val) {
  switch (val) {
    case ApexType::RESOURCE:
      return "RESOURCE";
    default:
      // A number without a name is still printed: 5 gives "5".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, ApexType val) { return os << toString(val); }

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension

namespace ndk::internal {

// Feeds ndk::enum_range. A new enumerator needs an entry here and a larger count, or loops skip
// it.
template <>
constexpr inline std::array<::aidl::vendor::zorbel::quenlith::audio::extension::ApexType, 1> enum_values<::aidl::vendor::zorbel::quenlith::audio::extension::ApexType> = {
    ::aidl::vendor::zorbel::quenlith::audio::extension::ApexType::RESOURCE,
};

}  // namespace ndk::internal
