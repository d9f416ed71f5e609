/*
 * Value type that joins a volume group's name and index range to its curves, typically one for
 * each device category. AudioHalEngineConfig owns the groups, and an AudioHalAttributesGroup
 * refers to one by name.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioHalVolumeCurve.h>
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

// A named volume group with its index range and curves.
struct AudioHalVolumeGroup {
  static inline const char* descriptor = "android.media.audio.common.AudioHalVolumeGroup";

  // Both markers are -1, outside the normal index values, so that 0 stays usable as a real index.
  // A default-built group has 0 in both limits and so does not count as unspecified.
  static constexpr int32_t MIN_INDEX_UNSPECIFIED = -1;
  static constexpr int32_t MAX_INDEX_UNSPECIFIED = -1;

  std::string name;
  int32_t minIndex = 0;
  int32_t maxIndex = 0;
  std::vector<::aidl::android::media::audio::common::AudioHalVolumeCurve> volumeCurves;

  bool operator==(const AudioHalVolumeGroup&) const = default;
  // Name decides first; the limits and curves matter only between groups of equal name.
  auto operator<=>(const AudioHalVolumeGroup&) const = default;

  std::string toString() const {
    return std::string("AudioHalVolumeGroup{") + "name: " + ::aidl::audio_internal::ToString(name) +
           ", minIndex: " + ::aidl::audio_internal::ToString(minIndex) +
           ", maxIndex: " + ::aidl::audio_internal::ToString(maxIndex) +
           ", volumeCurves: " + ::aidl::audio_internal::ToString(volumeCurves) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalVolumeGroup& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
