/*
 * Describes one capturing track as a plain value, with its audio source, gain, optional
 * destination device, channel layout and tags; SinkMetadata collects these into a list.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioDevice.h>
#include <aidl/android/media/audio/common/AudioSource.h>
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

// One active track of a capture stream.
struct RecordTrackMetadata {
  static inline const char* descriptor = "android.hardware.audio.common.RecordTrackMetadata";
  ::aidl::android::media::audio::common::AudioSource source = ::aidl::android::media::audio::common::AudioSource::DEFAULT;
  float gain = 0.0f;
  // Stays empty when no destination is named. It is declared before channelMask, so it also
  // decides the sort order before the layout does.
  std::optional<::aidl::android::media::audio::common::AudioDevice> destinationDevice;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  std::vector<std::string> tags;

  bool operator==(const RecordTrackMetadata&) const = default;
  // The float gain keeps this from being a total order: if source matches and one gain is NaN, the
  // two tracks are neither less, equal nor greater. Code that sorts tracks or uses them as ordered
  // keys has to keep NaN out.
  auto operator<=>(const RecordTrackMetadata&) const = default;

  std::string toString() const {
    return std::string("RecordTrackMetadata{") + "source: " + ::aidl::audio_internal::ToString(source) +
           ", gain: " + ::aidl::audio_internal::ToString(gain) +
           ", destinationDevice: " + ::aidl::audio_internal::ToString(destinationDevice) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", tags: " + ::aidl::audio_internal::ToString(tags) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const RecordTrackMetadata& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::common
