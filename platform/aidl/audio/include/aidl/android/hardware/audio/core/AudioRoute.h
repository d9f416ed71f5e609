/*
 * Holds a routing possibility as a list of source port ids leading to one sink port id; IModule
 * reports these through getAudioRoutes and getAudioRoutesForAudioPort.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// Which source ports can be connected to a sink port.
struct AudioRoute {
  static inline const char* descriptor = "android.hardware.audio.core.AudioRoute";
  std::vector<int32_t> sourcePortIds;
  int32_t sinkPortId = 0;
  bool isExclusive = false;

  // The source list is compared in order, so {1, 2} and {2, 1} make different routes although they
  // name the same ports. To compare them as sets, sort both lists first.
  bool operator==(const AudioRoute&) const = default;
  auto operator<=>(const AudioRoute&) const = default;

  std::string toString() const {
    return std::string("AudioRoute{") + "sourcePortIds: " + ::aidl::audio_internal::ToString(sourcePortIds) +
           ", sinkPortId: " + ::aidl::audio_internal::ToString(sinkPortId) +
           ", isExclusive: " + ::aidl::audio_internal::ToString(isExclusive) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioRoute& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
