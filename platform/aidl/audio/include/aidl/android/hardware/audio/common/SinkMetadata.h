/*
 * Wraps the list of capture tracks that IModule::OpenInputStreamArguments hands over when an input
 * stream is opened, and leaves comparison and the per-track text to the elements.
 */
#pragma once

#include <aidl/android/hardware/audio/common/RecordTrackMetadata.h>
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

// Tracks of a capture stream.
struct SinkMetadata {
  static inline const char* descriptor = "android.hardware.audio.common.SinkMetadata";
  std::vector<::aidl::android::hardware::audio::common::RecordTrackMetadata> tracks;

  bool operator==(const SinkMetadata&) const = default;
  // Compares track by track, and a list that is a prefix of another sorts first, so no tracks
  // sorts before one track. Track order counts for equality.
  auto operator<=>(const SinkMetadata&) const = default;

  std::string toString() const {
    return std::string("SinkMetadata{") + "tracks: " + ::aidl::audio_internal::ToString(tracks) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const SinkMetadata& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::common
