/*
 * Defines the call bandwidths that NetworkInfo carries, together with their names and a list of
 * the values that generic code can walk.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Audio bandwidth of a voice call.
enum class Band : int32_t {
  // Zero, so a value-initialized Band and the default in NetworkInfo agree.
  UNKNOWN = 0,
  NB = 1,
  WB = 2,
  SWB = 3,
  FB = 4,
};

[[nodiscard]] inline std::string toString(Band val) {
  switch (val) {
    case Band::UNKNOWN:
      return "UNKNOWN";
    case Band::NB:
      return "NB";
    case Band::WB:
      return "WB";
    case Band::SWB:
      return "SWB";
    case Band::FB:
      return "FB";
    default:
      // Keeps numbers outside 0 to 4 readable: 9 gives "9".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, Band val) { return os << toString(val); }

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension

namespace ndk::internal {

// Read by ndk::enum_range. The count and the list must grow together: a count of 6 with these five
// entries would add a zero element, so UNKNOWN would come up twice.
template <>
constexpr inline std::array<::aidl::vendor::zorbel::quenlith::audio::extension::Band, 5> enum_values<::aidl::vendor::zorbel::quenlith::audio::extension::Band> = {
    ::aidl::vendor::zorbel::quenlith::audio::extension::Band::UNKNOWN,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Band::NB,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Band::WB,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Band::SWB,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Band::FB,
};

}  // namespace ndk::internal
