/*
 * Pairs a user id with that user's confidence, compares both and prints them through toString().
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Confidence of one user's match.
struct ConfidenceLevel {
  static inline const char* descriptor = "android.media.soundtrigger.ConfidenceLevel";
  int32_t userId = 0;
  // Held as a plain integer; the struct does not clamp it to 0 to 100.
  int32_t levelPercent = 0;

  // Equality only, with no ordering, so sorting these or using them as std::map keys takes a
  // comparator.
  bool operator==(const ConfidenceLevel&) const = default;

  std::string toString() const {
    return std::string("ConfidenceLevel{") +
           "userId: " + ::aidl::audio_internal::ToString(userId) +
           ", levelPercent: " + ::aidl::audio_internal::ToString(levelPercent) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const ConfidenceLevel& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
