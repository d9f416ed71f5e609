/*
 * Describes one port as a plain aggregate: its identity, lists of profiles, descriptors and gains,
 * its I/O flags and an ext union for the role-specific part. Comparison is generated member by
 * member, and operator<< prints through toString(), which hands each field to the shared ToString
 * helpers.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioGain.h>
#include <aidl/android/media/audio/common/AudioIoFlags.h>
#include <aidl/android/media/audio/common/AudioPortExt.h>
#include <aidl/android/media/audio/common/AudioProfile.h>
#include <aidl/android/media/audio/common/ExtraAudioDescriptor.h>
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

// A port of the module: a device or a mix, with its profiles, flags and gains.
struct AudioPort {
  static inline const char* descriptor = "android.media.audio.common.AudioPort";
  int32_t id = 0;
  std::string name;
  std::vector<::aidl::android::media::audio::common::AudioProfile> profiles;
  std::vector<::aidl::android::media::audio::common::ExtraAudioDescriptor> extraAudioDescriptors;
  ::aidl::android::media::audio::common::AudioIoFlags flags;
  std::vector<::aidl::android::media::audio::common::AudioGain> gains;
  ::aidl::android::media::audio::common::AudioPortExt ext;

  bool operator==(const AudioPort&) const = default;
  // Orders by id first and looks at later members only on a tie. Vectors compare element by
  // element, so the same profiles in another order make two ports unequal. The operator is usable
  // only while each member type has an ordering of its own.
  auto operator<=>(const AudioPort&) const = default;

  // A new field has to be added to this text by hand, whereas the defaulted comparisons pick it up
  // on their own.
  std::string toString() const {
    return std::string("AudioPort{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", name: " + ::aidl::audio_internal::ToString(name) +
           ", profiles: " + ::aidl::audio_internal::ToString(profiles) +
           ", extraAudioDescriptors: " + ::aidl::audio_internal::ToString(extraAudioDescriptors) +
           ", flags: " + ::aidl::audio_internal::ToString(flags) +
           ", gains: " + ::aidl::audio_internal::ToString(gains) +
           ", ext: " + ::aidl::audio_internal::ToString(ext) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioPort& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
