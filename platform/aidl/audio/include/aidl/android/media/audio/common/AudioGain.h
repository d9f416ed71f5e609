/*
 * Describes what a gain stage can do: its modes, channels, value range, step and ramp limits. The
 * limits are stored as given, so the code that fills them has to keep them consistent.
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

// A gain stage of a port (values in millibels).
struct AudioGain {
  static inline const char* descriptor = "android.media.audio.common.AudioGain";
  // A bit mask built from AudioGainMode indexes: RAMP is 2, so its bit is 1 << 2 = 4.
  int32_t mode = 0;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  // One dB is 100 millibels, so -600 here means -6 dB.
  int32_t minValue = 0;
  int32_t maxValue = 0;
  int32_t defaultValue = 0;
  int32_t stepValue = 0;
  // The two ramp limits are times in milliseconds, not millibels.
  int32_t minRampMs = 0;
  int32_t maxRampMs = 0;
  bool useForVolume = false;

  bool operator==(const AudioGain&) const = default;
  // mode decides first and useForVolume last, so this is an order for sorting and lookup, not a
  // ranking by loudness.
  auto operator<=>(const AudioGain&) const = default;

  std::string toString() const {
    return std::string("AudioGain{") + "mode: " + ::aidl::audio_internal::ToString(mode) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", minValue: " + ::aidl::audio_internal::ToString(minValue) +
           ", maxValue: " + ::aidl::audio_internal::ToString(maxValue) +
           ", defaultValue: " + ::aidl::audio_internal::ToString(defaultValue) +
           ", stepValue: " + ::aidl::audio_internal::ToString(stepValue) +
           ", minRampMs: " + ::aidl::audio_internal::ToString(minRampMs) +
           ", maxRampMs: " + ::aidl::audio_internal::ToString(maxRampMs) +
           ", useForVolume: " + ::aidl::audio_internal::ToString(useForVolume) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioGain& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
