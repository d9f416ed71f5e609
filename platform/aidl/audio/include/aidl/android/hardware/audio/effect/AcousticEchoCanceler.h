#pragma once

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
  auto i = static_cast<size_t>(tag);
  return i < 3 ? kNames[i] : std::to_string(static_cast<int>(tag));
}
enum class AcousticEchoCancelerIdTag : int32_t { vendorExtensionTag = 0, commonTag = 1 };

class AcousticEchoCanceler
    : public ::aidl::audio_internal::Union<AcousticEchoCanceler, AcousticEchoCancelerTag,
                                           VendorExtension, int32_t, bool> {
 public:
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag echoDelayUs = Tag::echoDelayUs;
  static inline constexpr Tag mobileMode = Tag::mobileMode;
  static constexpr const char* kUnionName = "AcousticEchoCanceler";
  static constexpr std::array<const char*, 3> kTagNames = {"vendor", "echoDelayUs", "mobileMode"};

  class Id : public ::aidl::audio_internal::Union<Id, AcousticEchoCancelerIdTag, VendorExtension,
                                                  AcousticEchoCancelerTag> {
   public:
    static inline constexpr Tag vendorExtensionTag = Tag::vendorExtensionTag;
    static inline constexpr Tag commonTag = Tag::commonTag;
    static constexpr const char* kUnionName = "Id";
    static constexpr std::array<const char*, 2> kTagNames = {"vendorExtensionTag", "commonTag"};
  };
};

}  // namespace aidl::android::hardware::audio::effect
