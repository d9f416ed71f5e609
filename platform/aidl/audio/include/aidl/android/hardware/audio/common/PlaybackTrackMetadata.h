/*
 * Describes one playing track as a plain value, with what it plays, how loud, in which layout,
 * from which device and under which tags; SourceMetadata collects these into a list.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioContentType.h>
#include <aidl/android/media/audio/common/AudioDevice.h>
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

namespace aidl::android::hardware::audio::common {

// One active track of a playback stream.
struct PlaybackTrackMetadata {
  static inline const char* descriptor = "android.hardware.audio.common.PlaybackTrackMetadata";
  ::aidl::android::media::audio::common::AudioUsage usage = ::aidl::android::media::audio::common::AudioUsage::UNKNOWN;
  ::aidl::android::media::audio::common::AudioContentType contentType = ::aidl::android::media::audio::common::AudioContentType::UNKNOWN;
  // Being a float, this makes the defaulted ordering partial: a track whose gain is NaN is not
  // equal even to its own copy.
  float gain = 0.0f;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  // Empty means that no source device is given, which differs from holding a default-constructed
  // AudioDevice. In comparisons an empty value sorts before a filled one.
  std::optional<::aidl::android::media::audio::common::AudioDevice> sourceDevice;
  std::vector<std::string> tags;

  bool operator==(const PlaybackTrackMetadata&) const = default;
  // Goes through the fields from usage to tags and stops at the first difference. Tags are
  // compared element by element, so the same tags in another order make a different track.
  auto operator<=>(const PlaybackTrackMetadata&) const = default;

  std::string toString() const {
    return std::string("PlaybackTrackMetadata{") + "usage: " + ::aidl::audio_internal::ToString(usage) +
           ", contentType: " + ::aidl::audio_internal::ToString(contentType) +
           ", gain: " + ::aidl::audio_internal::ToString(gain) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", sourceDevice: " + ::aidl::audio_internal::ToString(sourceDevice) +
           ", tags: " + ::aidl::audio_internal::ToString(tags) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const PlaybackTrackMetadata& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::common
