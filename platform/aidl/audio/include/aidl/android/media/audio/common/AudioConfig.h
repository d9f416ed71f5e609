/*
 * Bundles a base stream configuration, offload details and a frame count into one value type that
 * can be compared, printed and streamed.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <aidl/android/media/audio/common/AudioConfigBase.h>
#include <aidl/android/media/audio/common/AudioOffloadInfo.h>

namespace aidl::android::media::audio::common {

// A stream configuration with offload details and a frame count.
struct AudioConfig {
  // The AIDL type name, which lacks the leading aidl of the C++ namespace.
  static inline const char* descriptor = "android.media.audio.common.AudioConfig";
  ::aidl::android::media::audio::common::AudioConfigBase base;
  ::aidl::android::media::audio::common::AudioOffloadInfo offloadInfo;
  int64_t frameCount = 0;

  // Equality needs all three members to match. No ordering is declared, unlike in AudioConfigBase,
  // so a std::set or std::map key of this type needs its own comparator.
  bool operator==(const AudioConfig&) const = default;

  std::string toString() const {
    return std::string("AudioConfig{") +
           "base: " + ::aidl::audio_internal::ToString(base) +
           ", offloadInfo: " + ::aidl::audio_internal::ToString(offloadInfo) +
           ", frameCount: " + ::aidl::audio_internal::ToString(frameCount) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
