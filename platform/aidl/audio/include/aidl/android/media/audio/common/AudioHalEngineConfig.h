/*
 * Top of the engine configuration tree: it owns by value the product strategies, the volume groups
 * and an optional block for the configurable engine. Copying a config therefore copies the whole
 * tree, and comparing or printing one walks down through the nested types. Strategies, through
 * their attribute groups, mention volume groups by name only.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioHalCapCriterion.h>
#include <aidl/android/media/audio/common/AudioHalCapCriterionType.h>
#include <aidl/android/media/audio/common/AudioHalProductStrategy.h>
#include <aidl/android/media/audio/common/AudioHalVolumeGroup.h>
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

// Configuration of the audio policy engine: product strategies, volume groups
// and, for the configurable engine, its criteria.
struct AudioHalEngineConfig {
  static inline const char* descriptor = "android.media.audio.common.AudioHalEngineConfig";

  // Data of the configurable engine.
  struct CapSpecificConfig {
    // Inside this scope the name hides the outer struct's descriptor, so each type yields its own
    // string.
    static inline const char* descriptor = "android.media.audio.common.AudioHalEngineConfig.CapSpecificConfig";
    std::vector<::aidl::android::media::audio::common::AudioHalCapCriterion> criteria;
    std::vector<::aidl::android::media::audio::common::AudioHalCapCriterionType> criterionTypes;

    bool operator==(const CapSpecificConfig&) const = default;
    auto operator<=>(const CapSpecificConfig&) const = default;

    std::string toString() const {
      return std::string("CapSpecificConfig{") + "criteria: " + ::aidl::audio_internal::ToString(criteria) +
             ", criterionTypes: " + ::aidl::audio_internal::ToString(criterionTypes) + "}";
    }
  };

  // Starts at -1, while a default-built AudioHalProductStrategy has id 0, so an unset default does
  // not match such a strategy by accident.
  int32_t defaultProductStrategyId = -1;
  std::vector<::aidl::android::media::audio::common::AudioHalProductStrategy> productStrategies;
  std::vector<::aidl::android::media::audio::common::AudioHalVolumeGroup> volumeGroups;
  // An empty optional differs from a present block whose two vectors are empty, and it sorts
  // before any present block.
  std::optional<CapSpecificConfig> capSpecificConfig;

  // Vectors compare element by element, so two configs that list the same strategies in a
  // different order are unequal.
  bool operator==(const AudioHalEngineConfig&) const = default;
  auto operator<=>(const AudioHalEngineConfig&) const = default;

  std::string toString() const {
    return std::string("AudioHalEngineConfig{") + "defaultProductStrategyId: " + ::aidl::audio_internal::ToString(defaultProductStrategyId) +
           ", productStrategies: " + ::aidl::audio_internal::ToString(productStrategies) +
           ", volumeGroups: " + ::aidl::audio_internal::ToString(volumeGroups) +
           ", capSpecificConfig: " + ::aidl::audio_internal::ToString(capSpecificConfig) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalEngineConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
