/*
 * Describes one phrase: its id, the recognition modes and users that go with it, and its locale
 * and text. It is plain data that compares member by member and prints through toString().
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// One key phrase of a phrase model.
struct Phrase {
  static inline const char* descriptor = "android.media.soundtrigger.Phrase";
  int32_t id = 0;
  // An integer and not a RecognitionMode, so it can hold several flags: VOICE_TRIGGER with
  // USER_IDENTIFICATION is 1 | 2 = 3.
  int32_t recognitionModes = 0;
  // Order counts in equality: {1, 2} differs from {2, 1}.
  std::vector<int32_t> users;
  std::string locale;
  std::string text;

  bool operator==(const Phrase&) const = default;

  std::string toString() const {
    return std::string("Phrase{") +
           "id: " + ::aidl::audio_internal::ToString(id) +
           ", recognitionModes: " + ::aidl::audio_internal::ToString(recognitionModes) +
           ", users: " + ::aidl::audio_internal::ToString(users) +
           ", locale: " + ::aidl::audio_internal::ToString(locale) +
           ", text: " + ::aidl::audio_internal::ToString(text) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Phrase& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
