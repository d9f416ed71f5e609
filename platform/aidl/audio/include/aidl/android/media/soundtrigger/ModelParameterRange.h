/*
 * Holds the lowest and highest value a model parameter may take, compares them and prints them.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Valid range of a model parameter.
struct ModelParameterRange {
  static inline const char* descriptor = "android.media.soundtrigger.ModelParameterRange";
  // Both ends belong to the range, so 0 to 10 covers 11 values and the default 0 to 0 still allows
  // one value, 0. The struct does not enforce that the minimum is at most the maximum.
  int32_t minInclusive = 0;
  int32_t maxInclusive = 0;

  bool operator==(const ModelParameterRange&) const = default;

  std::string toString() const {
    return std::string("ModelParameterRange{") +
           "minInclusive: " + ::aidl::audio_internal::ToString(minInclusive) +
           ", maxInclusive: " + ::aidl::audio_internal::ToString(maxInclusive) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const ModelParameterRange& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
