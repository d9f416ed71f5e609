/*
 * Pairs a stream type or an audio source with a list of effect descriptors. ProcessingType is a
 * union, so one Processing covers either a stream type or a source, not both.
 * IFactory::queryProcessing takes an optional ProcessingType and returns a vector of these pairs.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/Descriptor.h>
#include <aidl/android/media/audio/common/AudioSource.h>
#include <aidl/android/media/audio/common/AudioStreamType.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

enum class ProcessingTypeTag : int32_t { streamType = 0, source = 1 };

// The stream type or audio source that pre- or post-processing applies to.
class ProcessingType
    : public ::aidl::audio_internal::Union<ProcessingType, ProcessingTypeTag,
                                           ::aidl::android::media::audio::common::AudioStreamType,
                                           ::aidl::android::media::audio::common::AudioSource> {
 public:
  static inline constexpr Tag streamType = Tag::streamType;
  static inline constexpr Tag source = Tag::source;
  static constexpr const char* kUnionName = "Type";
  static constexpr std::array<const char*, 2> kTagNames = {"streamType", "source"};
};

// The effects applied by default to one stream type or audio source.
struct Processing {
  using Type = ProcessingType;
  Type type;
  // Holds whole descriptors, not bare identifiers.
  std::vector<Descriptor> ids;
  // The vector compares element by element, so the same descriptors in another order make two
  // Processing values unequal.
  bool operator==(const Processing&) const = default;
  // Sorts by type first and looks at the descriptor list only when the types are equal.
  auto operator<=>(const Processing&) const = default;
  std::string toString() const {
    return "Processing{type: " + type.toString() +
           ", ids: " + ::aidl::audio_internal::ToString(ids) + "}";
  }
};

}  // namespace aidl::android::hardware::audio::effect
