/*
 * Value type of three strings that describes one criterion.
 * AudioHalEngineConfig::CapSpecificConfig gathers these next to the list of criterion types.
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

namespace aidl::android::media::audio::common {

// A criterion of the configurable policy engine.
struct AudioHalCapCriterion {
  static inline const char* descriptor = "android.media.audio.common.AudioHalCapCriterion";
  std::string name;
  // Held as text rather than as an index into CapSpecificConfig::criterionTypes, so reordering
  // that list leaves this value unchanged.
  std::string criterionTypeName;
  std::string defaultLiteralValue;

  bool operator==(const AudioHalCapCriterion&) const = default;
  // Compares name, then criterionTypeName, then defaultLiteralValue, each byte by byte, so "Mode"
  // sorts before "mode".
  auto operator<=>(const AudioHalCapCriterion&) const = default;

  std::string toString() const {
    return std::string("AudioHalCapCriterion{") + "name: " + ::aidl::audio_internal::ToString(name) +
           ", criterionTypeName: " + ::aidl::audio_internal::ToString(criterionTypeName) +
           ", defaultLiteralValue: " + ::aidl::audio_internal::ToString(defaultLiteralValue) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalCapCriterion& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
