/*
 * Ties a phrase id to its recognition modes, one overall confidence level and a list of levels per
 * user. The same shape is used in both directions: RecognitionConfig carries it into a recognition
 * and PhraseRecognitionEvent carries it back out.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/android/media/soundtrigger/ConfidenceLevel.h>

namespace aidl::android::media::soundtrigger {

// Per-phrase recognition settings or results.
struct PhraseRecognitionExtra {
  static inline const char* descriptor = "android.media.soundtrigger.PhraseRecognitionExtra";
  int32_t id = 0;
  int32_t recognitionModes = 0;
  // Stored apart from levels; nothing here derives one from the other, so whoever fills the struct
  // sets both.
  int32_t confidenceLevel = 0;
  // Equality follows stored order, and repeated user ids are kept.
  std::vector<::aidl::android::media::soundtrigger::ConfidenceLevel> levels;

  bool operator==(const PhraseRecognitionExtra&) const = default;

  std::string toString() const {
    return std::string("PhraseRecognitionExtra{") +
           "id: " + ::aidl::audio_internal::ToString(id) +
           ", recognitionModes: " + ::aidl::audio_internal::ToString(recognitionModes) +
           ", confidenceLevel: " + ::aidl::audio_internal::ToString(confidenceLevel) +
           ", levels: " + ::aidl::audio_internal::ToString(levels) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const PhraseRecognitionExtra& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
