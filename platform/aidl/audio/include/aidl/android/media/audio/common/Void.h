/*
 * Provides a type with no data, so that a union alternative can be selected without carrying a
 * value.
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

// The empty value of union alternatives that carry no data.
struct Void {
  static inline const char* descriptor = "android.media.audio.common.Void";

  // With no members to differ in, any two objects are equal, and the ordering below likewise
  // reports them as equal. Only the chosen alternative carries meaning.
  bool operator==(const Void&) const = default;
  auto operator<=>(const Void&) const = default;

  std::string toString() const {
    return "Void{}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Void& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
