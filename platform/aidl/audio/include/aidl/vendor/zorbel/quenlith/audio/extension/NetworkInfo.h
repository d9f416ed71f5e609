/*
 * Pairs the radio technology of a call with its audio bandwidth, for
 * IAudioExtension::updateNetwork, and adds comparison and a text form.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/vendor/zorbel/quenlith/audio/extension/Band.h>
#include <aidl/vendor/zorbel/quenlith/audio/extension/Rat.h>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// Radio network of the current call.
struct NetworkInfo {
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.NetworkInfo";
  Rat rat = Rat::UNKNOWN;
  Band band = Band::UNKNOWN;

  bool operator==(const NetworkInfo&) const = default;
  // Orders by the number of rat, then of band: VOLTE (1) with FB sorts before CDMA (2) with NB.
  auto operator<=>(const NetworkInfo&) const = default;

  std::string toString() const {
    // Enums print by name, as in "NetworkInfo{rat: VOLTE, band: WB}"; an unnamed number prints in
    // decimal.
    return std::string("NetworkInfo{") +
           "rat: " + ::aidl::audio_internal::ToString(rat) +
           ", band: " + ::aidl::audio_internal::ToString(band) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const NetworkInfo& value) {
  return os << value.toString();
}

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
