/*
 * Defines the radio technologies that NetworkInfo reports for a call, with their names and a list
 * of values for loops over the enum.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Radio access technology of a voice call.
enum class Rat : int32_t {
  // The default in NetworkInfo, so an untouched object says that the technology is not known.
  UNKNOWN = 0,
  VOLTE = 1,
  CDMA = 2,
  WCDMA = 3,
  GSM = 4,
  VOWIFI = 5,
  VONR = 6,
};

[[nodiscard]] inline std::string toString(Rat val) {
  switch (val) {
    case Rat::UNKNOWN:
      return "UNKNOWN";
    case Rat::VOLTE:
      return "VOLTE";
    case Rat::CDMA:
      return "CDMA";
    case Rat::WCDMA:
      return "WCDMA";
    case Rat::GSM:
      return "GSM";
    case Rat::VOWIFI:
      return "VOWIFI";
    case Rat::VONR:
      return "VONR";
    default:
      // Numbers outside 0 to 6 end here, so 9 prints as "9" and the text is never empty.
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, Rat val) { return os << toString(val); }

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension

namespace ndk::internal {

// Gives ndk::enum_range its values. The size is written out: an eighth entry without a new count
// does not compile, while a count of 8 with seven entries would repeat UNKNOWN at the end.
template <>
constexpr inline std::array<::aidl::vendor::zorbel::quenlith::audio::extension::Rat, 7> enum_values<::aidl::vendor::zorbel::quenlith::audio::extension::Rat> = {
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::UNKNOWN,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::VOLTE,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::CDMA,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::WCDMA,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::GSM,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::VOWIFI,
    ::aidl::vendor::zorbel::quenlith::audio::extension::Rat::VONR,
};

}  // namespace ndk::internal
