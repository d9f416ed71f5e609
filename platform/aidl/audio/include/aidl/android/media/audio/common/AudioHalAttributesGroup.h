/*
 * Plain value type that ties a stream type and a volume group name to a list of audio attributes.
 * AudioHalProductStrategy keeps a vector of these groups, so comparing or printing a strategy also
 * compares or prints each group inside it.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioAttributes.h>
#include <aidl/android/media/audio/common/AudioStreamType.h>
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

// Attributes of a product strategy that share a volume group.
struct AudioHalAttributesGroup {
  static inline const char* descriptor = "android.media.audio.common.AudioHalAttributesGroup";
  ::aidl::android::media::audio::common::AudioStreamType streamType = ::aidl::android::media::audio::common::AudioStreamType::INVALID;
  // Plain text, not a pointer to an AudioHalVolumeGroup, so a group can be built or copied before
  // the volume group it names.
  std::string volumeGroupName;
  std::vector<::aidl::android::media::audio::common::AudioAttributes> attributes;

  bool operator==(const AudioHalAttributesGroup&) const = default;
  // Members are compared in declaration order, streamType first, so moving a field changes how
  // groups sort.
  auto operator<=>(const AudioHalAttributesGroup&) const = default;

  std::string toString() const {
    return std::string("AudioHalAttributesGroup{") + "streamType: " + ::aidl::audio_internal::ToString(streamType) +
           ", volumeGroupName: " + ::aidl::audio_internal::ToString(volumeGroupName) +
           ", attributes: " + ::aidl::audio_internal::ToString(attributes) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalAttributesGroup& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
