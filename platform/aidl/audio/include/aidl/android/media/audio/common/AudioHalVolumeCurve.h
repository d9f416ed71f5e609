/*
 * Describes how volume indexes map to attenuation for one device category. A curve owns a list of
 * points, and AudioHalVolumeGroup in turn owns a list of curves. The category enum has its own
 * text conversion and stream operator outside the struct, and its values are also listed for
 * iteration through the NDK enum support.
 */
#pragma once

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

// Volume curve of one device category: index to attenuation points.
struct AudioHalVolumeCurve {
  static inline const char* descriptor = "android.media.audio.common.AudioHalVolumeCurve";

  // Device category a curve applies to.
  enum class DeviceCategory : int8_t {
  HEADSET = 0,
  SPEAKER = 1,
  EARPIECE = 2,
  EXT_MEDIA = 3,
  HEARING_AID = 4,
  };

  // One point: volume index and attenuation in millibels.
  struct CurvePoint {
    static inline const char* descriptor = "android.media.audio.common.AudioHalVolumeCurve.CurvePoint";
    int8_t index = 0;
    // A millibel is a hundredth of a decibel, so a magnitude of 1050 here is 10.5 dB.
    int32_t attenuationMb = 0;

    bool operator==(const CurvePoint&) const = default;
    // Orders by index first and attenuation second, so sorting a list of points puts it in index
    // order.
    auto operator<=>(const CurvePoint&) const = default;

    std::string toString() const {
      return std::string("CurvePoint{") + "index: " + ::aidl::audio_internal::ToString(index) +
             ", attenuationMb: " + ::aidl::audio_internal::ToString(attenuationMb) + "}";
    }
  };

  static constexpr int8_t MIN_INDEX = 0;
  // Fits int8_t, whose largest value is 127. The field type alone does not hold a point to 0 to
  // 100.
  static constexpr int8_t MAX_INDEX = 100;

  DeviceCategory deviceCategory = DeviceCategory::HEADSET;
  // Points stay in the order they were added, and the order counts when curves are compared.
  std::vector<CurvePoint> curvePoints;

  bool operator==(const AudioHalVolumeCurve&) const = default;
  auto operator<=>(const AudioHalVolumeCurve&) const = default;

  std::string toString() const {
    return std::string("AudioHalVolumeCurve{") + "deviceCategory: " + ::aidl::audio_internal::ToString(deviceCategory) +
           ", curvePoints: " + ::aidl::audio_internal::ToString(curvePoints) + "}";
  }
};

// Returns the bare enumerator name. A value with no case, such as 7, comes back as the text "7",
// so an unknown category can still be logged.
[[nodiscard]] inline std::string toString(AudioHalVolumeCurve::DeviceCategory val) {
  switch (val) {
    case AudioHalVolumeCurve::DeviceCategory::HEADSET:
      return "HEADSET";
    case AudioHalVolumeCurve::DeviceCategory::SPEAKER:
      return "SPEAKER";
    case AudioHalVolumeCurve::DeviceCategory::EARPIECE:
      return "EARPIECE";
    case AudioHalVolumeCurve::DeviceCategory::EXT_MEDIA:
      return "EXT_MEDIA";
    case AudioHalVolumeCurve::DeviceCategory::HEARING_AID:
      return "HEARING_AID";
    default:
      // A scoped enum does not convert to a number by itself, so the cast is needed for
      // std::to_string.
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, AudioHalVolumeCurve::DeviceCategory val) { return os << toString(val); }

inline std::ostream& operator<<(std::ostream& os, const AudioHalVolumeCurve& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Lists the categories for ndk::enum_range. A new category must be added here with the size
// raised: a size larger than the list would fill the rest with 0, which repeats HEADSET.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory, 5> enum_values<::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory> = {
    ::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory::HEADSET,
    ::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory::SPEAKER,
    ::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory::EARPIECE,
    ::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory::EXT_MEDIA,
    ::aidl::android::media::audio::common::AudioHalVolumeCurve::DeviceCategory::HEARING_AID,
};

}  // namespace ndk::internal
