/*
 * Groups what is specific to a mix port: a handle, the use case, two stream count limits and a
 * mute duration in milliseconds. AudioPortExt carries it under its mix tag. Nothing here checks
 * the numbers or relates the two limits to each other; a default-constructed object has 0 in each
 * numeric field.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioPortMixExtUseCase.h>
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

// Mix part of a mix port (the streams side of the module).
struct AudioPortMixExt {
  static inline const char* descriptor = "android.media.audio.common.AudioPortMixExt";
  int32_t handle = 0;
  ::aidl::android::media::audio::common::AudioPortMixExtUseCase usecase;
  int32_t maxOpenStreamCount = 0;
  int32_t maxActiveStreamCount = 0;
  int32_t recommendedMuteDurationMs = 0;

  bool operator==(const AudioPortMixExt&) const = default;
  // Compares handle first, then the use case, then the three numbers, so reordering the members
  // would change how objects sort.
  auto operator<=>(const AudioPortMixExt&) const = default;

  std::string toString() const {
    return std::string("AudioPortMixExt{") + "handle: " + ::aidl::audio_internal::ToString(handle) +
           ", usecase: " + ::aidl::audio_internal::ToString(usecase) +
           ", maxOpenStreamCount: " + ::aidl::audio_internal::ToString(maxOpenStreamCount) +
           ", maxActiveStreamCount: " + ::aidl::audio_internal::ToString(maxActiveStreamCount) +
           ", recommendedMuteDurationMs: " + ::aidl::audio_internal::ToString(recommendedMuteDurationMs) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioPortMixExt& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
