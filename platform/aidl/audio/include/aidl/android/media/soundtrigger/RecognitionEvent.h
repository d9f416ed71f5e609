/*
 * Describes one recognition result: its status and model type, how captured audio relates to the
 * trigger, and any data bytes. PhraseRecognitionEvent embeds it as the part shared by phrase
 * events. Status and type start as INVALID, so an event that was never filled in cannot pass for a
 * success, whose status value is 0.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <optional>
#include <aidl/android/media/audio/common/AudioConfig.h>
#include <aidl/android/media/soundtrigger/RecognitionStatus.h>
#include <aidl/android/media/soundtrigger/SoundModelType.h>

namespace aidl::android::media::soundtrigger {

// A recognition reported to the framework.
struct RecognitionEvent {
  static inline const char* descriptor = "android.media.soundtrigger.RecognitionEvent";
  ::aidl::android::media::soundtrigger::RecognitionStatus status = ::aidl::android::media::soundtrigger::RecognitionStatus::INVALID;
  ::aidl::android::media::soundtrigger::SoundModelType type = ::aidl::android::media::soundtrigger::SoundModelType::INVALID;
  // Kept apart from the delay and preamble below, whose default 0 is also a valid time, so it is
  // this flag that tells whether there is audio to capture.
  bool captureAvailable = false;
  int32_t captureDelayMs = 0;
  int32_t capturePreambleMs = 0;
  bool triggerInData = false;
  // Empty means no configuration was given, which is different from a default-built AudioConfig.
  // Check it before reading.
  std::optional<::aidl::android::media::audio::common::AudioConfig> audioConfig;
  std::vector<uint8_t> data;
  // Starts false, so a sender has to set it when the recognition goes on after this event.
  bool recognitionStillActive = false;

  // Two events match only if the data bytes match too, and an empty audioConfig equals only
  // another empty one.
  bool operator==(const RecognitionEvent&) const = default;

  std::string toString() const {
    return std::string("RecognitionEvent{") +
           "status: " + ::aidl::audio_internal::ToString(status) +
           ", type: " + ::aidl::audio_internal::ToString(type) +
           ", captureAvailable: " + ::aidl::audio_internal::ToString(captureAvailable) +
           ", captureDelayMs: " + ::aidl::audio_internal::ToString(captureDelayMs) +
           ", capturePreambleMs: " + ::aidl::audio_internal::ToString(capturePreambleMs) +
           ", triggerInData: " + ::aidl::audio_internal::ToString(triggerInData) +
           ", audioConfig: " + ::aidl::audio_internal::ToString(audioConfig) +
           ", data: " + ::aidl::audio_internal::ToString(data) +
           ", recognitionStillActive: " + ::aidl::audio_internal::ToString(recognitionStillActive) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const RecognitionEvent& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
