/*
 * Joins a general sound model with the list of phrases it covers, and prints both.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/android/media/soundtrigger/Phrase.h>
#include <aidl/android/media/soundtrigger/SoundModel.h>

namespace aidl::android::media::soundtrigger {

// A key-phrase sound model. Move-only.
struct PhraseSoundModel {
  static inline const char* descriptor = "android.media.soundtrigger.PhraseSoundModel";
  ::aidl::android::media::soundtrigger::SoundModel common;
  std::vector<::aidl::android::media::soundtrigger::Phrase> phrases;

  // Takes nothing out of the model, so a model can be logged before it is moved on.
  std::string toString() const {
    return std::string("PhraseSoundModel{") +
           "common: " + ::aidl::audio_internal::ToString(common) +
           ", phrases: " + ::aidl::audio_internal::ToString(phrases) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const PhraseSoundModel& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
