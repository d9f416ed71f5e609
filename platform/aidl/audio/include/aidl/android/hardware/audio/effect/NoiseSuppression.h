/*
 * Models a noise suppression setting as a tagged union that holds a vendor payload, a level or a
 * type. The tag enum, the list of alternatives and the name table follow one order, so a change to
 * one has to be made in all three. Id is built from the same tag enum, and Parameter.h uses it to
 * name the setting to read.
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

enum class NoiseSuppressionTag : int32_t { vendor = 0, level = 1, type = 2 };
inline std::string toString(NoiseSuppressionTag tag) {
  static constexpr const char* kNames[] = {"vendor", "level", "type"};
  auto i = static_cast<size_t>(tag);
  // Values outside the table, negative ones included, come out as decimal text: 2 gives "type", 3
  // gives "3".
  return i < 3 ? kNames[i] : std::to_string(static_cast<int>(tag));
}
enum class NoiseSuppressionLevel : int32_t { LOW = 0, MEDIUM = 1, HIGH = 2, VERY_HIGH = 3 };
inline std::string toString(NoiseSuppressionLevel v) {
  static constexpr const char* kNames[] = {"LOW", "MEDIUM", "HIGH", "VERY_HIGH"};
  auto i = static_cast<size_t>(v);
  return i < 4 ? kNames[i] : std::to_string(static_cast<int>(v));
}
enum class NoiseSuppressionType : int32_t { SINGLE_CHANNEL = 0, MULTI_CHANNEL = 1 };
// Tests both known values by name, so no table bound has to be kept in step here.
inline std::string toString(NoiseSuppressionType v) {
  return v == NoiseSuppressionType::SINGLE_CHANNEL  ? "SINGLE_CHANNEL"
         : v == NoiseSuppressionType::MULTI_CHANNEL ? "MULTI_CHANNEL"
                                                    : std::to_string(static_cast<int>(v));
}

class NoiseSuppression
    : public ::aidl::audio_internal::Union<NoiseSuppression, NoiseSuppressionTag, VendorExtension,
                                           NoiseSuppressionLevel, NoiseSuppressionType> {
 public:
  using Level = NoiseSuppressionLevel;
  using Type = NoiseSuppressionType;
  // These constants let callers write NoiseSuppression::level without naming the tag enum.
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag level = Tag::level;
  static inline constexpr Tag type = Tag::type;
  static constexpr const char* kUnionName = "NoiseSuppression";
  static constexpr std::array<const char*, 3> kTagNames = {"vendor", "level", "type"};

  using Id = CommonId<NoiseSuppressionTag>;
};

}  // namespace aidl::android::hardware::audio::effect
