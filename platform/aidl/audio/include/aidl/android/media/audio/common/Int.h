/*
 * Wraps one signed 32-bit integer in a struct that starts at zero, compares by value and prints
 * through toString().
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

// A 32-bit integer that can be left out (@nullable) or held in an extension.
struct Int {
  static inline const char* descriptor = "android.media.audio.common.Int";
  // An Int left at its default equals one set to 0, so absence has to be shown outside it, for
  // example by an empty std::optional<Int>.
  int32_t value = 0;

  bool operator==(const Int&) const = default;
  auto operator<=>(const Int&) const = default;

  std::string toString() const {
    return std::string("Int{") + "value: " + ::aidl::audio_internal::ToString(value) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Int& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
