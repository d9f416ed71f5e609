/*
 * Models the bass boost settings as a tagged union that holds either a vendor extension or an
 * int32_t strength, with Id to name one of them in a query.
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

enum class BassBoostTag : int32_t { vendor = 0, strengthPm = 1 };
// A tag outside the two enumerators prints as its number, so a value of 5 gives "5".
inline std::string toString(BassBoostTag tag) {
  return tag == BassBoostTag::vendor       ? "vendor"
         : tag == BassBoostTag::strengthPm ? "strengthPm"
                                           : std::to_string(static_cast<int>(tag));
}

class BassBoost
    : public ::aidl::audio_internal::Union<BassBoost, BassBoostTag, VendorExtension, int32_t> {
 public:
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag strengthPm = Tag::strengthPm;
  static constexpr const char* kUnionName = "BassBoost";
  // Listed in tag order, so strengthPm with value 1 sits at index 1.
  static constexpr std::array<const char*, 2> kTagNames = {"vendor", "strengthPm"};

  using Id = CommonId<BassBoostTag>;
};

}  // namespace aidl::android::hardware::audio::effect
