/*
 * Wraps one float in a struct that starts at zero, compares by value and prints through
 * toString().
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

// A float that can be left out (@nullable) or held in an extension.
struct Float {
  static inline const char* descriptor = "android.media.audio.common.Float";
  float value = 0.0f;

  // NaN is unequal to itself, so a Float holding NaN does not equal its own copy. 0.0 and -0.0 are
  // equal.
  bool operator==(const Float&) const = default;
  // Gives a partial ordering: with NaN on either side, <, >, <= and >= are false.
  auto operator<=>(const Float&) const = default;

  std::string toString() const {
    return std::string("Float{") + "value: " + ::aidl::audio_internal::ToString(value) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Float& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
