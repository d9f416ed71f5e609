/*
 * Describes which values the parameters of an effect type may take. A ParameterRange holds two
 * values of the effect's own union type, so the tags inside min and max tell which parameter the
 * limits belong to. Range then picks one effect type and holds a vector of such pairs, which lets
 * one Range cover several parameters of that effect. The vendor alternative is the exception, as
 * it carries a single opaque payload.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/AcousticEchoCanceler.h>
#include <aidl/android/hardware/audio/effect/BassBoost.h>
#include <aidl/android/hardware/audio/effect/DynamicsProcessing.h>
#include <aidl/android/hardware/audio/effect/Equalizer.h>
#include <aidl/android/hardware/audio/effect/NoiseSuppression.h>
#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/android/hardware/audio/effect/Virtualizer.h>
#include <aidl/android/hardware/audio/effect/Visualizer.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

// The limits of one parameter; a minimum above the maximum marks a
// parameter that cannot be set.
template <typename T>
struct ParameterRange {
  // Both bounds are full union values: a limit on the virtualizer's strengthPm is two Virtualizer
  // objects that each hold strengthPm, not two integers.
  T min;
  T max;
  bool operator==(const ParameterRange&) const = default;
  auto operator<=>(const ParameterRange&) const = default;
  // Needs T to have a toString member; as a template member it is compiled only where it is used.
  std::string toString() const { return "{min: " + min.toString() + ", max: " + max.toString() + "}"; }
};

// The numbers match ParameterSpecificTag for the same effect type, for example equalizer is 3 in
// both, though entry 0 is called vendorEffect there. The enums remain distinct types, so a tag of
// one does not convert implicitly to the other.
enum class RangeTag : int32_t {
  vendorExtension = 0,
  acousticEchoCanceler = 1,
  bassBoost = 2,
  equalizer = 3,
  noiseSuppression = 4,
  virtualizer = 5,
  dynamicsProcessing = 6,
  visualizer = 7,
};

// Parameter limits of one effect type (only the modelled types).
class Range
    : public ::aidl::audio_internal::Union<
          Range, RangeTag, VendorExtension, std::vector<ParameterRange<AcousticEchoCanceler>>,
          std::vector<ParameterRange<BassBoost>>, std::vector<ParameterRange<Equalizer>>,
          std::vector<ParameterRange<NoiseSuppression>>,
          std::vector<ParameterRange<Virtualizer>>,
          std::vector<ParameterRange<DynamicsProcessing>>,
          std::vector<ParameterRange<Visualizer>>> {
 public:
  using AcousticEchoCancelerRange = ParameterRange<AcousticEchoCanceler>;
  using BassBoostRange = ParameterRange<BassBoost>;
  using EqualizerRange = ParameterRange<Equalizer>;
  using NoiseSuppressionRange = ParameterRange<NoiseSuppression>;
  using VirtualizerRange = ParameterRange<Virtualizer>;
  using DynamicsProcessingRange = ParameterRange<DynamicsProcessing>;
  using VisualizerRange = ParameterRange<Visualizer>;
  static inline constexpr Tag dynamicsProcessing = Tag::dynamicsProcessing;
  static inline constexpr Tag visualizer = Tag::visualizer;
  static inline constexpr Tag vendorExtension = Tag::vendorExtension;
  static inline constexpr Tag acousticEchoCanceler = Tag::acousticEchoCanceler;
  static inline constexpr Tag bassBoost = Tag::bassBoost;
  static inline constexpr Tag equalizer = Tag::equalizer;
  static inline constexpr Tag noiseSuppression = Tag::noiseSuppression;
  static inline constexpr Tag virtualizer = Tag::virtualizer;
  static constexpr const char* kUnionName = "Range";
  // Follows the enum order, not the order of the constants above, which start with
  // dynamicsProcessing.
  static constexpr std::array<const char*, 8> kTagNames = {
      "vendorExtension",  "acousticEchoCanceler", "bassBoost",         "equalizer",
      "noiseSuppression", "virtualizer",          "dynamicsProcessing", "visualizer"};
};

}  // namespace aidl::android::hardware::audio::effect
