/*
 * Models the echo canceller's settings as a tagged union that holds one parameter at a time: a
 * vendor extension, an int32_t delay or a bool mode. The tag values follow the order of the type
 * list, and Id names a parameter by the same tag without its value.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/CommonId.h>
#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <cstdint>
#include <string>

namespace aidl::android::hardware::audio::effect {

enum class AcousticEchoCancelerTag : int32_t { vendor = 0, echoDelayUs = 1, mobileMode = 2 };
inline std::string toString(AcousticEchoCancelerTag tag) {
  static constexpr const char* kNames[] = {"vendor", "echoDelayUs", "mobileMode"};
  // A negative tag turns into a huge size_t, so the single test below catches both ends: -1 misses
  // the table and prints as "-1".
  auto i = static_cast<size_t>(tag);
  return i < 3 ? kNames[i] : std::to_string(static_cast<int>(tag));
}

class AcousticEchoCanceler
    : public ::aidl::audio_internal::Union<AcousticEchoCanceler, AcousticEchoCancelerTag,
                                           VendorExtension, int32_t, bool> {
 public:
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag echoDelayUs = Tag::echoDelayUs;
  static inline constexpr Tag mobileMode = Tag::mobileMode;
  static constexpr const char* kUnionName = "AcousticEchoCanceler";
  static constexpr std::array<const char*, 3> kTagNames = {"vendor", "echoDelayUs", "mobileMode"};

  using Id = CommonId<AcousticEchoCancelerTag>;
};

}  // namespace aidl::android::hardware::audio::effect
