/*
 * Holds a patch as lists of port configuration ids for its two sides plus its buffer and latency
 * figures; IModule takes and returns it in setAudioPatch and lists it in getAudioPatches.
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

// A connection of source port configurations to sink port configurations.
struct AudioPatch {
  static inline const char* descriptor = "android.hardware.audio.core.AudioPatch";
  int32_t id = 0;
  // These are ids of port configurations, not of ports; AudioRoute is the type that works with
  // port ids, so the two must not be mixed.
  std::vector<int32_t> sourcePortConfigIds;
  std::vector<int32_t> sinkPortConfigIds;
  int32_t minimumStreamBufferSizeFrames = 0;
  std::vector<int32_t> latenciesMs;

  // The id takes part, so two patches that join the same configurations under different ids are
  // not equal.
  bool operator==(const AudioPatch&) const = default;
  auto operator<=>(const AudioPatch&) const = default;

  std::string toString() const {
    return std::string("AudioPatch{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", sourcePortConfigIds: " + ::aidl::audio_internal::ToString(sourcePortConfigIds) +
           ", sinkPortConfigIds: " + ::aidl::audio_internal::ToString(sinkPortConfigIds) +
           ", minimumStreamBufferSizeFrames: " + ::aidl::audio_internal::ToString(minimumStreamBufferSizeFrames) +
           ", latenciesMs: " + ::aidl::audio_internal::ToString(latenciesMs) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioPatch& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
