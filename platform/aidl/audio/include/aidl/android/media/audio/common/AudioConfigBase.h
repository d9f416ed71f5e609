/*
 * Holds a stream's rate, channel layout and sample format as a plain value, with member-by-member
 * comparison and a text form that the stream operator reuses.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioFormatDescription.h>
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

// Sample rate, channel mask and format of a stream.
struct AudioConfigBase {
  static inline const char* descriptor = "android.media.audio.common.AudioConfigBase";
  int32_t sampleRate = 0;
  ::aidl::android::media::audio::common::AudioChannelLayout channelMask;
  ::aidl::android::media::audio::common::AudioFormatDescription format;

  bool operator==(const AudioConfigBase&) const = default;
  // Members are compared in declaration order, so reordering the fields changes how sorted
  // containers arrange these values. A sampleRate of 44100 sorts before 48000 whatever the other
  // two members hold.
  auto operator<=>(const AudioConfigBase&) const = default;

  std::string toString() const {
    // The explicit std::string is needed because two string literals can't be joined with +.
    return std::string("AudioConfigBase{") + "sampleRate: " + ::aidl::audio_internal::ToString(sampleRate) +
           ", channelMask: " + ::aidl::audio_internal::ToString(channelMask) +
           ", format: " + ::aidl::audio_internal::ToString(format) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioConfigBase& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
