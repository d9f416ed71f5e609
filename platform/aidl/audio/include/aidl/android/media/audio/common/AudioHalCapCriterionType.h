/*
 * Value type that holds a named list of allowed strings and an inclusive flag. CapSpecificConfig
 * stores it beside the criteria, which carry a type name of their own.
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

// The value set of configurable-engine criteria.
struct AudioHalCapCriterionType {
  static inline const char* descriptor = "android.media.audio.common.AudioHalCapCriterionType";
  std::string name;
  bool isInclusive = false;
  // A vector, not a set: order and duplicates are kept and count in comparison, so {"a", "b"} and
  // {"b", "a"} are unequal.
  std::vector<std::string> values;

  bool operator==(const AudioHalCapCriterionType&) const = default;
  // Fields compare in declaration order, and false sorts before true for isInclusive.
  auto operator<=>(const AudioHalCapCriterionType&) const = default;

  std::string toString() const {
    return std::string("AudioHalCapCriterionType{") + "name: " + ::aidl::audio_internal::ToString(name) +
           ", isInclusive: " + ::aidl::audio_internal::ToString(isInclusive) +
           ", values: " + ::aidl::audio_internal::ToString(values) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalCapCriterionType& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
