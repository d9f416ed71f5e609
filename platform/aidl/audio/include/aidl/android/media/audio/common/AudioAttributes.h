/*
 * Bundles what is known about a playback or capture into a value that can be compared, sorted and
 * logged. Comparison is generated from the fields, while text output passes through toString,
 * which formats each field with the shared ToString helper.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioContentType.h>
#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/AudioUsage.h>
#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::media::audio::common {

// Attributes of a playback or capture as the policy engine matches them.
struct AudioAttributes {
  // Static, so it takes no part in comparison or in the size of an object.
  static inline const char* descriptor = "android.media.audio.common.AudioAttributes";
  ::aidl::android::media::audio::common::AudioContentType contentType = ::aidl::android::media::audio::common::AudioContentType::UNKNOWN;
  ::aidl::android::media::audio::common::AudioUsage usage = ::aidl::android::media::audio::common::AudioUsage::UNKNOWN;
  ::aidl::android::media::audio::common::AudioSource source = ::aidl::android::media::audio::common::AudioSource::DEFAULT;
  int32_t flags = 0;
  // Order and repetition count in comparisons: the lists "a", "b" and "b", "a" make two otherwise
  // equal objects differ.
  std::vector<std::string> tags;

  bool operator==(const AudioAttributes&) const = default;
  // Goes by contentType first, then usage, source, flags and tags; a later field matters only when
  // the earlier ones are equal.
  auto operator<=>(const AudioAttributes&) const = default;

  // Lists the fields by hand, so a new field shows up in logs only once it is added here too.
  std::string toString() const {
    return std::string("AudioAttributes{") + "contentType: " + ::aidl::audio_internal::ToString(contentType) +
           ", usage: " + ::aidl::audio_internal::ToString(usage) +
           ", source: " + ::aidl::audio_internal::ToString(source) +
           ", flags: " + ::aidl::audio_internal::ToString(flags) +
           ", tags: " + ::aidl::audio_internal::ToString(tags) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioAttributes& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
