/*
 * Carries the settings for starting a recognition: whether capture is wanted, settings per phrase,
 * audio processing flags and a block of raw bytes. By default nothing is requested.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/android/media/soundtrigger/PhraseRecognitionExtra.h>

namespace aidl::android::media::soundtrigger {

// What the framework asks of a started recognition.
struct RecognitionConfig {
  static inline const char* descriptor = "android.media.soundtrigger.RecognitionConfig";
  bool captureRequested = false;
  std::vector<::aidl::android::media::soundtrigger::PhraseRecognitionExtra> phraseRecognitionExtras;
  // Can combine AudioCapabilities flags, and 0 asks for none. It prints as a number, so both flags
  // show as 3 and not by name.
  int32_t audioCapabilities = 0;
  // Passed along as it is; nothing here reads a layout into it.
  std::vector<uint8_t> data;

  bool operator==(const RecognitionConfig&) const = default;

  std::string toString() const {
    return std::string("RecognitionConfig{") +
           "captureRequested: " + ::aidl::audio_internal::ToString(captureRequested) +
           ", phraseRecognitionExtras: " + ::aidl::audio_internal::ToString(phraseRecognitionExtras) +
           ", audioCapabilities: " + ::aidl::audio_internal::ToString(audioCapabilities) +
           ", data: " + ::aidl::audio_internal::ToString(data) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const RecognitionConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
