/*
 * Wraps the list of playback tracks that IModule::OpenOutputStreamArguments hands over when an
 * output stream is opened; it is the playback counterpart of SinkMetadata.
 */
#pragma once

#include <aidl/android/hardware/audio/common/PlaybackTrackMetadata.h>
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

// Tracks of a playback stream.
struct SourceMetadata {
  static inline const char* descriptor = "android.hardware.audio.common.SourceMetadata";
  std::vector<::aidl::android::hardware::audio::common::PlaybackTrackMetadata> tracks;

  // Two values are equal only if they hold equally many tracks that match pairwise in order. A
  // single track with a NaN gain makes the whole value unequal to its copy.
  bool operator==(const SourceMetadata&) const = default;
  auto operator<=>(const SourceMetadata&) const = default;

  std::string toString() const {
    return std::string("SourceMetadata{") + "tracks: " + ::aidl::audio_internal::ToString(tracks) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const SourceMetadata& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::common
