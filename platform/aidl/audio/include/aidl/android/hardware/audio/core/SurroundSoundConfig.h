/*
 * Holds a two-level list of audio formats: a vector of families, where each family pairs one
 * primary format with a vector of sub-formats. Equality and ordering come from the compiler,
 * member by member in declaration order. The text form is built from the inside out through the
 * shared ToString helper, and the stream operator prints that same text.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioFormatDescription.h>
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

namespace aidl::android::hardware::audio::core {

// Surround formats the device knows, grouped by family.
struct SurroundSoundConfig {
  static inline const char* descriptor = "android.hardware.audio.core.SurroundSoundConfig";

  // A primary format and its sub-formats.
  struct SurroundFormatFamily {
    static inline const char* descriptor = "android.hardware.audio.core.SurroundSoundConfig.SurroundFormatFamily";
    ::aidl::android::media::audio::common::AudioFormatDescription primaryFormat;
    std::vector<::aidl::android::media::audio::common::AudioFormatDescription> subFormats;

    bool operator==(const SurroundFormatFamily&) const = default;
    // primaryFormat decides the order first and subFormats just breaks a tie, so swapping the two
    // fields would change how families sort.
    auto operator<=>(const SurroundFormatFamily&) const = default;

    std::string toString() const {
      return std::string("SurroundFormatFamily{") + "primaryFormat: " + ::aidl::audio_internal::ToString(primaryFormat) +
             ", subFormats: " + ::aidl::audio_internal::ToString(subFormats) + "}";
    }
  };

  std::vector<SurroundFormatFamily> formatFamilies;

  bool operator==(const SurroundSoundConfig&) const = default;
  // Vectors compare element by element, so the same families listed in another order make an
  // unequal config.
  auto operator<=>(const SurroundSoundConfig&) const = default;

  std::string toString() const {
    return std::string("SurroundSoundConfig{") + "formatFamilies: " + ::aidl::audio_internal::ToString(formatFamilies) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const SurroundSoundConfig& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
