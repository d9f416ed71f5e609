/*
 * Value type for one strategy: a numeric id, its attribute groups and an optional name.
 * AudioHalEngineConfig holds the list of strategies and picks its default by id.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioHalAttributesGroup.h>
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

// A product strategy of the policy engine.
struct AudioHalProductStrategy {
  static inline const char* descriptor = "android.media.audio.common.AudioHalProductStrategy";

  // Vendor ids start at 1000 inclusive. The struct stores whatever id it is given, so the range is
  // for its users to keep.
  static constexpr int32_t VENDOR_STRATEGY_ID_START = 1000;

  int32_t id = 0;
  std::vector<::aidl::android::media::audio::common::AudioHalAttributesGroup> attributesGroups;
  // No name and an empty name are different values: the first is an empty optional, which sorts
  // before any string.
  std::optional<std::string> name;

  bool operator==(const AudioHalProductStrategy&) const = default;
  auto operator<=>(const AudioHalProductStrategy&) const = default;

  std::string toString() const {
    return std::string("AudioHalProductStrategy{") + "id: " + ::aidl::audio_internal::ToString(id) +
           ", attributesGroups: " + ::aidl::audio_internal::ToString(attributesGroups) +
           ", name: " + ::aidl::audio_internal::ToString(name) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioHalProductStrategy& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
