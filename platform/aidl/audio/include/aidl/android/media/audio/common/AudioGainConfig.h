/*
 * Carries one gain setting: which stage, in which mode, for which channels, with which values and
 * over what ramp time.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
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

// A setting of one of a port's gain stages.
struct AudioGainConfig {
  static inline const char* descriptor = "android.media.audio.common.AudioGainConfig";
  // Picks the gain stage, so two settings that differ only here are not equal.
  int32_t index = 0;
  int32_t mode = 0;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  // Empty until filled, and free in length, since the struct doesn't tie the size to channelMask
  // or mode.
  std::vector<int32_t> values;
  int32_t rampDurationMs = 0;

  bool operator==(const AudioGainConfig&) const = default;
  // values compares element by element, and a list that is the beginning of a longer one sorts
  // first: {-600} comes before {-600, 0}.
  auto operator<=>(const AudioGainConfig&) const = default;

  std::string toString() const {
    return std::string("AudioGainConfig{") + "index: " + ::aidl::audio_internal::ToString(index) +
           ", mode: " + ::aidl::audio_internal::ToString(mode) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", values: " + ::aidl::audio_internal::ToString(values) +
           ", rampDurationMs: " + ::aidl::audio_internal::ToString(rampDurationMs) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioGainConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
