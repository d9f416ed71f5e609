/*
 * Models the equaliser's parameters as a tagged union: band levels, the chosen preset, centre
 * frequencies, band frequency limits and the list of presets, plus a vendor extension. The small
 * structs tie their values to a band or preset through an explicit index, so a vector of them need
 * not cover all bands or follow their order. They are declared ahead of the class because its base
 * clause names them, and aliases inside it give the short names.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/CommonId.h>
#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

enum class EqualizerTag : int32_t {
  vendor = 0,
  bandLevels = 1,
  // A single int32_t, whereas presets with value 5 is the list of index and name pairs.
  preset = 2,
  centerFreqMh = 3,
  bandFrequencies = 4,
  presets = 5,
};
inline std::string toString(EqualizerTag tag) {
  static constexpr const char* kNames[] = {"vendor",       "bandLevels",      "preset",
                                           "centerFreqMh", "bandFrequencies", "presets"};
  // Negative tags wrap to large unsigned values and fail the same test as tags of 6 and above, so
  // both are printed as numbers.
  auto i = static_cast<size_t>(tag);
  return i < 6 ? kNames[i] : std::to_string(static_cast<int>(tag));
}

struct EqualizerBandLevel {
  int32_t index = 0;
  int32_t levelMb = 0;
  bool operator==(const EqualizerBandLevel&) const = default;
  // index is compared first, so sorting a vector of levels puts it in band order.
  auto operator<=>(const EqualizerBandLevel&) const = default;
  std::string toString() const {
    return "BandLevel{index: " + std::to_string(index) + ", levelMb: " + std::to_string(levelMb) +
           "}";
  }
};

// A band's lower and upper edge. The struct does not enforce that minMh is at most maxMh.
struct EqualizerBandFrequency {
  int32_t index = 0;
  int32_t minMh = 0;
  int32_t maxMh = 0;
  bool operator==(const EqualizerBandFrequency&) const = default;
  auto operator<=>(const EqualizerBandFrequency&) const = default;
  std::string toString() const {
    return "BandFrequency{index: " + std::to_string(index) + ", minMh: " + std::to_string(minMh) +
           ", maxMh: " + std::to_string(maxMh) + "}";
  }
};

struct EqualizerPreset {
  int32_t index = 0;
  std::string name;
  bool operator==(const EqualizerPreset&) const = default;
  auto operator<=>(const EqualizerPreset&) const = default;
  std::string toString() const {
    // The name goes in as it is, without quotes or escaping, so a name containing a comma or a
    // brace blurs the field borders in the text.
    return "Preset{index: " + std::to_string(index) + ", name: " + name + "}";
  }
};


// The equaliser's settings: one member per parameter.
class Equalizer
    : public ::aidl::audio_internal::Union<Equalizer, EqualizerTag, VendorExtension,
                                           std::vector<EqualizerBandLevel>, int32_t,
                                           std::vector<int32_t>,
                                           std::vector<EqualizerBandFrequency>,
                                           std::vector<EqualizerPreset>> {
 public:
  using BandLevel = EqualizerBandLevel;
  using BandFrequency = EqualizerBandFrequency;
  using Preset = EqualizerPreset;
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag bandLevels = Tag::bandLevels;
  static inline constexpr Tag preset = Tag::preset;
  static inline constexpr Tag centerFreqMh = Tag::centerFreqMh;
  static inline constexpr Tag bandFrequencies = Tag::bandFrequencies;
  static inline constexpr Tag presets = Tag::presets;
  static constexpr const char* kUnionName = "Equalizer";
  // Must follow the enumerator values: bandFrequencies is 4 and therefore stands at index 4.
  static constexpr std::array<const char*, 6> kTagNames = {
      "vendor", "bandLevels", "preset", "centerFreqMh", "bandFrequencies", "presets"};

  using Id = CommonId<EqualizerTag>;
};

}  // namespace aidl::android::hardware::audio::effect
