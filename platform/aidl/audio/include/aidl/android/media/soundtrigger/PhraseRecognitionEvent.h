/*
 * Extends the general recognition event with a list of per-phrase results. The general part is a
 * member and not a base class, so code that takes a RecognitionEvent has to be given common.
 * Comparing and printing cover both parts.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/android/media/soundtrigger/PhraseRecognitionExtra.h>
#include <aidl/android/media/soundtrigger/RecognitionEvent.h>

namespace aidl::android::media::soundtrigger {

// A recognition of a phrase model, with its per-phrase results.
struct PhraseRecognitionEvent {
  static inline const char* descriptor = "android.media.soundtrigger.PhraseRecognitionEvent";
  ::aidl::android::media::soundtrigger::RecognitionEvent common;
  // May be empty; the struct does not tie its length to anything in common.
  std::vector<::aidl::android::media::soundtrigger::PhraseRecognitionExtra> phraseExtras;

  // Includes everything inside common, so two events with the same phrase results still differ if,
  // say, their status or data bytes differ.
  bool operator==(const PhraseRecognitionEvent&) const = default;

  std::string toString() const {
    return std::string("PhraseRecognitionEvent{") +
           "common: " + ::aidl::audio_internal::ToString(common) +
           ", phraseExtras: " + ::aidl::audio_internal::ToString(phraseExtras) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const PhraseRecognitionEvent& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
