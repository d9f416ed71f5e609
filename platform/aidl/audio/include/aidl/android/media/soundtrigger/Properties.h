/*
 * Reports who made a sound-trigger implementation, what it supports and its limits. Everything
 * starts empty, zero or false, so a Properties that has not been filled in claims no capability.
 * It is plain data: values are compared and printed, with no checks between related fields.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Capabilities of a sound-trigger implementation.
struct Properties {
  static inline const char* descriptor = "android.media.soundtrigger.Properties";
  std::string implementor;
  std::string description;
  int32_t version = 0;
  // Kept as text, so equality is exact: two spellings that differ only in letter case do not
  // match.
  std::string uuid;
  std::string supportedModelArch;
  int32_t maxSoundModels = 0;
  int32_t maxKeyPhrases = 0;
  int32_t maxUsers = 0;
  // An integer, so it can hold several RecognitionMode flags at once; test a mode with & and not
  // with ==.
  int32_t recognitionModes = 0;
  bool captureTransition = false;
  int32_t maxBufferMs = 0;
  bool concurrentCapture = false;
  bool triggerInEvent = false;
  int32_t powerConsumptionMw = 0;
  // Can combine AudioCapabilities flags in the same way: echo cancellation with noise suppression
  // is 1 | 2 = 3.
  int32_t audioCapabilities = 0;

  // Picks up new members by itself, unlike the hand-written list in toString(), which has to be
  // extended along with the struct.
  bool operator==(const Properties&) const = default;

  std::string toString() const {
    return std::string("Properties{") +
           "implementor: " + ::aidl::audio_internal::ToString(implementor) +
           ", description: " + ::aidl::audio_internal::ToString(description) +
           ", version: " + ::aidl::audio_internal::ToString(version) +
           ", uuid: " + ::aidl::audio_internal::ToString(uuid) +
           ", supportedModelArch: " + ::aidl::audio_internal::ToString(supportedModelArch) +
           ", maxSoundModels: " + ::aidl::audio_internal::ToString(maxSoundModels) +
           ", maxKeyPhrases: " + ::aidl::audio_internal::ToString(maxKeyPhrases) +
           ", maxUsers: " + ::aidl::audio_internal::ToString(maxUsers) +
           ", recognitionModes: " + ::aidl::audio_internal::ToString(recognitionModes) +
           ", captureTransition: " + ::aidl::audio_internal::ToString(captureTransition) +
           ", maxBufferMs: " + ::aidl::audio_internal::ToString(maxBufferMs) +
           ", concurrentCapture: " + ::aidl::audio_internal::ToString(concurrentCapture) +
           ", triggerInEvent: " + ::aidl::audio_internal::ToString(triggerInEvent) +
           ", powerConsumptionMw: " + ::aidl::audio_internal::ToString(powerConsumptionMw) +
           ", audioCapabilities: " + ::aidl::audio_internal::ToString(audioCapabilities) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const Properties& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
