/*
 * Combines a format type, a PCM sample type and an encoding text into one comparable, printable
 * value; the code that fills it has to keep the three members consistent.
 */
#pragma once

#include <aidl/android/media/audio/common/AudioFormatType.h>
#include <aidl/android/media/audio/common/PcmType.h>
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

// An audio format: PCM with its sample type, or an encoding named by its MIME
// type; the default value means "any format".
struct AudioFormatDescription {
  static inline const char* descriptor = "android.media.audio.common.AudioFormatDescription";
  ::aidl::android::media::audio::common::AudioFormatType type = ::aidl::android::media::audio::common::AudioFormatType::DEFAULT;
  ::aidl::android::media::audio::common::PcmType pcm = ::aidl::android::media::audio::common::PcmType::DEFAULT;
  // Empty by default. Together with the two DEFAULT members this makes up the "any format" value,
  // so changing one member moves away from it.
  std::string encoding;

  // All three members count, whatever type says, so two PCM formats with different encoding texts
  // are not equal.
  bool operator==(const AudioFormatDescription&) const = default;
  // Compares type first, by its signed number: SYS_RESERVED_INVALID (-1) sorts before DEFAULT (0),
  // and PCM (1) comes last.
  auto operator<=>(const AudioFormatDescription&) const = default;

  std::string toString() const {
    return std::string("AudioFormatDescription{") + "type: " + ::aidl::audio_internal::ToString(type) +
           ", pcm: " + ::aidl::audio_internal::ToString(pcm) +
           ", encoding: " + ::aidl::audio_internal::ToString(encoding) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const AudioFormatDescription& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
