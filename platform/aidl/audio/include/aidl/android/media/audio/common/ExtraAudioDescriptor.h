/*
 * Keeps a block of descriptor bytes together with two tags, a standard and an encapsulation type,
 * both NONE until set. The bytes are stored, compared and printed as plain data: nothing here
 * parses them or matches them against the standard.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioEncapsulationType.h>
#include <aidl/android/media/audio/common/AudioStandard.h>
#include <aidl/audio_internal/to_string.h>

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::audio::common {

// Raw audio capability data of a connected device (for example an HDMI
// sink's short audio descriptors).
struct ExtraAudioDescriptor {
  static inline const char* descriptor = "android.media.audio.common.ExtraAudioDescriptor";
  ::aidl::android::media::audio::common::AudioStandard standard =
      ::aidl::android::media::audio::common::AudioStandard::NONE;
  std::vector<uint8_t> audioDescriptor;
  ::aidl::android::media::audio::common::AudioEncapsulationType encapsulationType =
      ::aidl::android::media::audio::common::AudioEncapsulationType::NONE;

  bool operator==(const ExtraAudioDescriptor&) const = default;
  // Compares in declaration order, so the bytes count only when standard ties, and
  // encapsulationType only when both tie. Bytes compare as a vector does: {1, 2} comes before {1,
  // 3}, and {1} before {1, 0}.
  auto operator<=>(const ExtraAudioDescriptor&) const = default;

  std::string toString() const {
    return std::string("ExtraAudioDescriptor{") +
           "standard: " + ::aidl::audio_internal::ToString(standard) +
           ", audioDescriptor: " + ::aidl::audio_internal::ToString(audioDescriptor) +
           ", encapsulationType: " + ::aidl::audio_internal::ToString(encapsulationType) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const ExtraAudioDescriptor& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
