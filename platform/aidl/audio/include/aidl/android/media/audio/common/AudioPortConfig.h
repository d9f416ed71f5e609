/*
 * Holds the settings chosen for a port, with std::optional marking which of them have a value at
 * all. The two ids and ext are present in each object, while the five settings between them start
 * out empty. Comparison and printing cover all eight members, so an unset field takes part in
 * both.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioFormatDescription.h>
#include <aidl/android/media/audio/common/AudioGainConfig.h>
#include <aidl/android/media/audio/common/AudioIoFlags.h>
#include <aidl/android/media/audio/common/AudioPortExt.h>
#include <aidl/android/media/audio/common/Int.h>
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

// A configuration of a port; fields left out are not set (or not yet known).
struct AudioPortConfig {
  static inline const char* descriptor = "android.media.audio.common.AudioPortConfig";
  int32_t id = 0;
  int32_t portId = 0;
  // Empty is distinct from a stored zero: a config whose sampleRate holds 0 is not equal to one
  // whose sampleRate is unset. Test has_value() before dereferencing, since reading an empty
  // optional with * is undefined behaviour.
  std::optional<::aidl::android::media::audio::common::Int> sampleRate;
  std::optional<::aidl::android::media::audio::common::AudioChannelLayout> channelMask;
  std::optional<::aidl::android::media::audio::common::AudioFormatDescription> format;
  std::optional<::aidl::android::media::audio::common::AudioGainConfig> gain;
  std::optional<::aidl::android::media::audio::common::AudioIoFlags> flags;
  ::aidl::android::media::audio::common::AudioPortExt ext;

  bool operator==(const AudioPortConfig&) const = default;
  // Members are compared in declaration order, and an empty optional sorts before one with a
  // value, so with equal ids a config without a sample rate comes first.
  auto operator<=>(const AudioPortConfig&) const = default;

  std::string toString() const {
    return std::string("AudioPortConfig{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", portId: " + ::aidl::audio_internal::ToString(portId) +
           ", sampleRate: " + ::aidl::audio_internal::ToString(sampleRate) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", format: " + ::aidl::audio_internal::ToString(format) +
           ", gain: " + ::aidl::audio_internal::ToString(gain) +
           ", flags: " + ::aidl::audio_internal::ToString(flags) +
           ", ext: " + ::aidl::audio_internal::ToString(ext) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
