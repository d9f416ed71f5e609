/*
 * Carries the sample rate, channel layout, average bit rate and delay and padding frame counts of
 * a compressed stream as one plain value, with comparison and printing both built straight from
 * the fields.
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

namespace aidl::android::hardware::audio::common {

// Gapless metadata of a compressed offload stream.
struct AudioOffloadMetadata {
  static inline const char* descriptor = "android.hardware.audio.common.AudioOffloadMetadata";
  int32_t sampleRate = 0;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  int32_t averageBitRatePerSecond = 0;
  int32_t delayFrames = 0;
  int32_t paddingFrames = 0;

  bool operator==(const AudioOffloadMetadata&) const = default;
  // Fields are compared in declaration order up to the first difference, so a sampleRate of 44100
  // sorts before 48000 whatever the rest holds. Moving a field therefore changes the sort order.
  auto operator<=>(const AudioOffloadMetadata&) const = default;

  std::string toString() const {
    // A new field joins the comparisons by itself but must be added to this text by hand.
    return std::string("AudioOffloadMetadata{") + "sampleRate: " + ::aidl::audio_internal::ToString(sampleRate) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", averageBitRatePerSecond: " + ::aidl::audio_internal::ToString(averageBitRatePerSecond) +
           ", delayFrames: " + ::aidl::audio_internal::ToString(delayFrames) +
           ", paddingFrames: " + ::aidl::audio_internal::ToString(paddingFrames) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioOffloadMetadata& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::common
