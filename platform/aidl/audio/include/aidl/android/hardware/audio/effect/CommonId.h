#pragma once

#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <cstdint>

namespace aidl::android::hardware::audio::effect {

enum class CommonIdTag : int32_t { vendorExtensionTag = 0, commonTag = 1 };

// The identifier of one parameter of an effect type whose parameters are
// all named by the type's member tag (`commonTag`).
template <typename MemberTag>
class CommonId
    : public ::aidl::audio_internal::Union<CommonId<MemberTag>, CommonIdTag, VendorExtension,
                                           MemberTag> {
 public:
  using Tag = CommonIdTag;
  static inline constexpr Tag vendorExtensionTag = Tag::vendorExtensionTag;
  static inline constexpr Tag commonTag = Tag::commonTag;
  static constexpr const char* kUnionName = "Id";
  static constexpr std::array<const char*, 2> kTagNames = {"vendorExtensionTag", "commonTag"};
};

}  // namespace aidl::android::hardware::audio::effect
