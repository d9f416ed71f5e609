/*
 * Describes a microphone by identity, placement, grouping, pick-up pattern and measured response,
 * with small nested structs for the measured parts. Figures that may be unavailable are either
 * optional or start at an UNKNOWN value, so a fresh object claims nothing about them. Printing
 * works from the outside in: the outer toString() hands each member to the shared ToString helper
 * and joins the results. The enums have their own free toString() overloads and stream operators,
 * and the tables at the end list their enumerators for the NDK's enum iteration.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioDevice.h>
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

// Static description of a built-in microphone.
struct MicrophoneInfo {
  // Inline, so that every source file including this header shares one definition. The nested
  // structs each have their own descriptor, which hides this one inside them.
  static inline const char* descriptor = "android.media.audio.common.MicrophoneInfo";

  // Where the microphone sits.
  enum class Location : int32_t {
  // Zero is UNKNOWN, so a value-initialized Location reads as unknown instead of naming a place.
  UNKNOWN = 0,
  MAINBODY = 1,
  MAINBODY_MOVABLE = 2,
  PERIPHERAL = 3,
  };

  // Pick-up pattern.
  enum class Directionality : int32_t {
  UNKNOWN = 0,
  OMNI = 1,
  BI_DIRECTIONAL = 2,
  CARDIOID = 3,
  HYPER_CARDIOID = 4,
  SUPER_CARDIOID = 5,
  };

  // Sensitivity figures in dB.
  struct Sensitivity {
    static inline const char* descriptor = "android.media.audio.common.MicrophoneInfo.Sensitivity";
    // The three figures have no unknown marker of their own: 0.0 is an ordinary reading. Absence
    // is shown one level up, by leaving the optional sensitivity member empty.
    float leveldBFS = 0.0f;
    float maxSpldB = 0.0f;
    float minSpldB = 0.0f;

    bool operator==(const Sensitivity&) const = default;
    // Floats make this a partial ordering. A NaN in a figure that decides the comparison leaves
    // the two objects unordered, and it also makes them unequal.
    auto operator<=>(const Sensitivity&) const = default;

    std::string toString() const {
      return std::string("Sensitivity{") + "leveldBFS: " + ::aidl::audio_internal::ToString(leveldBFS) +
             ", maxSpldB: " + ::aidl::audio_internal::ToString(maxSpldB) +
             ", minSpldB: " + ::aidl::audio_internal::ToString(minSpldB) + "}";
    }
  };

  // One point of the frequency response.
  struct FrequencyResponsePoint {
    static inline const char* descriptor = "android.media.audio.common.MicrophoneInfo.FrequencyResponsePoint";
    float frequencyHz = 0.0f;
    float leveldB = 0.0f;

    bool operator==(const FrequencyResponsePoint&) const = default;
    // Orders by frequency first, with the level breaking ties, so sorting a list of points puts
    // them in rising frequency as long as no value is NaN.
    auto operator<=>(const FrequencyResponsePoint&) const = default;

    std::string toString() const {
      return std::string("FrequencyResponsePoint{") + "frequencyHz: " + ::aidl::audio_internal::ToString(frequencyHz) +
             ", leveldB: " + ::aidl::audio_internal::ToString(leveldB) + "}";
    }
  };

  // A position or orientation in device coordinates.
  struct Coordinate {
    static inline const char* descriptor = "android.media.audio.common.MicrophoneInfo.Coordinate";
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool operator==(const Coordinate&) const = default;
    // Compares x, then y, then z. This gives a fixed order for sorting and says nothing about
    // distance.
    auto operator<=>(const Coordinate&) const = default;

    std::string toString() const {
      return std::string("Coordinate{") + "x: " + ::aidl::audio_internal::ToString(x) +
             ", y: " + ::aidl::audio_internal::ToString(y) +
             ", z: " + ::aidl::audio_internal::ToString(z) + "}";
    }
  };

  // Negative markers keep 0 free for use as a real group or index.
  static constexpr int32_t GROUP_UNKNOWN = -1;
  static constexpr int32_t INDEX_IN_THE_GROUP_UNKNOWN = -1;

  std::string id;
  ::aidl::android::media::audio::common::AudioDevice device;
  Location location = Location::UNKNOWN;
  int32_t group = GROUP_UNKNOWN;
  int32_t indexInTheGroup = INDEX_IN_THE_GROUP_UNKNOWN;
  // Empty differs from a Sensitivity full of zeros. Two empty optionals are equal, and an empty
  // one orders before any filled one.
  std::optional<Sensitivity> sensitivity;
  Directionality directionality = Directionality::UNKNOWN;
  // Compared point by point in stored order, so the same points in another order make the objects
  // unequal. Nothing here sorts them.
  std::vector<FrequencyResponsePoint> frequencyResponse;
  // A filled position of (0, 0, 0) is a real point, so test the optional itself and not the
  // coordinates to learn whether a position is known.
  std::optional<Coordinate> position;
  std::optional<Coordinate> orientation;

  bool operator==(const MicrophoneInfo&) const = default;
  // Goes through the members in declaration order, so moving a field changes how objects sort. The
  // floats inside the nested structs keep this from being more than a partial ordering.
  auto operator<=>(const MicrophoneInfo&) const = default;

  std::string toString() const {
    // The field list is written by hand. A new member joins the defaulted comparisons by itself
    // but shows up in the text only once it is added here.
    return std::string("MicrophoneInfo{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", device: " + ::aidl::audio_internal::ToString(device) +
           ", location: " + ::aidl::audio_internal::ToString(location) +
           ", group: " + ::aidl::audio_internal::ToString(group) +
           ", indexInTheGroup: " + ::aidl::audio_internal::ToString(indexInTheGroup) +
           ", sensitivity: " + ::aidl::audio_internal::ToString(sensitivity) +
           ", directionality: " + ::aidl::audio_internal::ToString(directionality) +
           ", frequencyResponse: " + ::aidl::audio_internal::ToString(frequencyResponse) +
           ", position: " + ::aidl::audio_internal::ToString(position) +
           ", orientation: " + ::aidl::audio_internal::ToString(orientation) + "}";
  }
};

// A free function, since an enum has no members. The overload is picked by the enum's type, and
// both enums have an UNKNOWN, so the text alone does not tell which one was printed.
[[nodiscard]] inline std::string toString(MicrophoneInfo::Location val) {
  switch (val) {
    case MicrophoneInfo::Location::UNKNOWN:
      return "UNKNOWN";
    case MicrophoneInfo::Location::MAINBODY:
      return "MAINBODY";
    case MicrophoneInfo::Location::MAINBODY_MOVABLE:
      return "MAINBODY_MOVABLE";
    case MicrophoneInfo::Location::PERIPHERAL:
      return "PERIPHERAL";
    default:
      // A scoped enum does not convert to a number by itself, hence the cast. An unlisted value
      // such as 9 prints as "9".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, MicrophoneInfo::Location val) { return os << toString(val); }

[[nodiscard]] inline std::string toString(MicrophoneInfo::Directionality val) {
  switch (val) {
    case MicrophoneInfo::Directionality::UNKNOWN:
      return "UNKNOWN";
    case MicrophoneInfo::Directionality::OMNI:
      return "OMNI";
    case MicrophoneInfo::Directionality::BI_DIRECTIONAL:
      return "BI_DIRECTIONAL";
    case MicrophoneInfo::Directionality::CARDIOID:
      return "CARDIOID";
    case MicrophoneInfo::Directionality::HYPER_CARDIOID:
      return "HYPER_CARDIOID";
    case MicrophoneInfo::Directionality::SUPER_CARDIOID:
      return "SUPER_CARDIOID";
    default:
      // Keeps unlisted values visible as numbers: 6, one past SUPER_CARDIOID, prints as "6".
      return std::to_string(static_cast<int32_t>(val));
  }
}
inline std::ostream& operator<<(std::ostream& os, MicrophoneInfo::Directionality val) { return os << toString(val); }

inline std::ostream& operator<<(std::ostream& os, const MicrophoneInfo& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common

namespace ndk::internal {

// Specializes the NDK's variable template, which is why it sits in ndk::internal. The size is
// written out, so it has to change along with the enumerators.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::MicrophoneInfo::Location, 4> enum_values<::aidl::android::media::audio::common::MicrophoneInfo::Location> = {
    ::aidl::android::media::audio::common::MicrophoneInfo::Location::UNKNOWN,
    ::aidl::android::media::audio::common::MicrophoneInfo::Location::MAINBODY,
    ::aidl::android::media::audio::common::MicrophoneInfo::Location::MAINBODY_MOVABLE,
    ::aidl::android::media::audio::common::MicrophoneInfo::Location::PERIPHERAL,
};
// Keep in step with Directionality: an enumerator left out here still prints by name but is
// skipped by ndk::enum_range.
template <>
constexpr inline std::array<::aidl::android::media::audio::common::MicrophoneInfo::Directionality, 6> enum_values<::aidl::android::media::audio::common::MicrophoneInfo::Directionality> = {
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::UNKNOWN,
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::OMNI,
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::BI_DIRECTIONAL,
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::CARDIOID,
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::HYPER_CARDIOID,
    ::aidl::android::media::audio::common::MicrophoneInfo::Directionality::SUPER_CARDIOID,
};

}  // namespace ndk::internal
