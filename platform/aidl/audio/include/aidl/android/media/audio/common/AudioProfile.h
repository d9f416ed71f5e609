/*
 * Pairs one audio format with the channel masks and sample rates that go with it, plus a name and
 * an encapsulation type. AudioPort keeps a list of these, one entry for each profile. The struct
 * is a plain value: it neither sorts nor deduplicates its lists, and they start out empty.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioEncapsulationType.h>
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

// A format with the channel masks and sample rates a port supports for it.
struct AudioProfile {
  static inline const char* descriptor = "android.media.audio.common.AudioProfile";
  std::string name;
  ::aidl::android::media::audio::common::AudioFormatDescription format;
  std::vector<::aidl::android::media::audio::common::AudioChannelLayout> channelMasks;
  // Order and duplicates count in comparisons: {44100, 48000} is not equal to {48000, 44100}, and
  // {44100} sorts before {44100, 48000} because a prefix comes first.
  std::vector<int32_t> sampleRates;
  ::aidl::android::media::audio::common::AudioEncapsulationType encapsulationType = ::aidl::android::media::audio::common::AudioEncapsulationType::NONE;

  bool operator==(const AudioProfile&) const = default;
  // The name takes part and is compared first, so two profiles with the same capabilities but
  // different names are unequal.
  auto operator<=>(const AudioProfile&) const = default;

  std::string toString() const {
    return std::string("AudioProfile{") + "name: " + ::aidl::audio_internal::ToString(name) +
           ", format: " + ::aidl::audio_internal::ToString(format) +
           ", channelMasks: " + ::aidl::audio_internal::ToString(channelMasks) +
           ", sampleRates: " + ::aidl::audio_internal::ToString(sampleRates) +
           ", encapsulationType: " + ::aidl::audio_internal::ToString(encapsulationType) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioProfile& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
