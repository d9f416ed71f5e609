/*
 * Holds the three numbers that describe one call session, with comparison and a text form;
 * IAudioExtension::updateCallStatus takes a list of them.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::vendor::zorbel::quenlith::audio::extension {

// One call session as the telephony stack reports it.
struct CallSession {
  static inline const char* descriptor = "vendor.zorbel.quenlith.audio.extension.CallSession";
  int32_t id = 0;
  int32_t status = 0;
  int32_t type = 0;

  bool operator==(const CallSession&) const = default;
  // Compares id, then status, then type, in declaration order. A session with id 1 and status 5
  // sorts before one with id 2 and status 0, so moving a field changes the order.
  auto operator<=>(const CallSession&) const = default;

  std::string toString() const {
    return std::string("CallSession{") +
           "id: " + ::aidl::audio_internal::ToString(id) +
           ", status: " + ::aidl::audio_internal::ToString(status) +
           ", type: " + ::aidl::audio_internal::ToString(type) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const CallSession& value) {
  return os << value.toString();
}

}  // namespace aidl::vendor::zorbel::quenlith::audio::extension
