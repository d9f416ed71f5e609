/*
 * Wraps one bool in a struct that starts as false, compares by value and prints itself, with the
 * stream operator going through toString().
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

// A flag that can be left out (@nullable) or held in an extension.
struct Boolean {
  static inline const char* descriptor = "android.media.audio.common.Boolean";
  bool value = false;

  bool operator==(const Boolean&) const = default;
  // Orders false before true. The static descriptor takes no part, since defaulted comparisons
  // look at non-static members.
  auto operator<=>(const Boolean&) const = default;

  std::string toString() const {
    // Starting from a std::string is what makes + join text; two bare literals cannot be added.
    return std::string("Boolean{") + "value: " + ::aidl::audio_internal::ToString(value) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Boolean& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
