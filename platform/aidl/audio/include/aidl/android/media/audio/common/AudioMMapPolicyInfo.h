/*
 * Value type that pairs an audio device with the MMAP policy that applies to it, with both parts
 * held by value.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDevice.h>
#include <aidl/android/media/audio/common/AudioMMapPolicy.h>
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

// MMAP policy of one device.
struct AudioMMapPolicyInfo {
  static inline const char* descriptor = "android.media.audio.common.AudioMMapPolicyInfo";
  ::aidl::android::media::audio::common::AudioDevice device;
  ::aidl::android::media::audio::common::AudioMMapPolicy mmapPolicy = ::aidl::android::media::audio::common::AudioMMapPolicy::UNSPECIFIED;

  bool operator==(const AudioMMapPolicyInfo&) const = default;
  // Exists only if AudioDevice can be ordered as well; otherwise the defaulted operator is
  // deleted, which shows up only where it is used. When available, it compares the device first
  // and then the policy by number, so NEVER sorts before ALWAYS.
  auto operator<=>(const AudioMMapPolicyInfo&) const = default;

  std::string toString() const {
    return std::string("AudioMMapPolicyInfo{") + "device: " + ::aidl::audio_internal::ToString(device) +
           ", mmapPolicy: " + ::aidl::audio_internal::ToString(mmapPolicy) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioMMapPolicyInfo& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
