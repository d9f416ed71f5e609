/*
 * Builds the value that IEffect::setParameter takes and getParameter fills in, and the Id that
 * says what to read. Parameter is a tagged union over the common settings, a device list, an
 * offload boolean, a stereo volume and ParameterSpecific, which is itself a union over the effect
 * types. ParameterId mirrors this: it holds either a ParameterTag for a non-specific parameter or
 * the Id type of one effect. A setting thus sits up to three levels deep: Parameter, then
 * Specific, then for example NoiseSuppression with its level. IEffect::open takes the Common part
 * directly and the Specific part as an optional.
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
#include <aidl/android/media/audio/common/AudioConfig.h>
#include <aidl/android/media/audio/common/AudioDeviceDescription.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

// Settings every effect takes.
struct ParameterCommon {
  int32_t session = 0;
  int32_t ioHandle = 0;
  ::aidl::android::media::audio::common::AudioConfig input;
  ::aidl::android::media::audio::common::AudioConfig output;
  bool operator==(const ParameterCommon&) const = default;
  // Orders by session, then ioHandle, then the two configs, so values of one session sort next to
  // each other.
  auto operator<=>(const ParameterCommon&) const = default;
  std::string toString() const {
    return "Common{session: " + std::to_string(session) +
           ", ioHandle: " + std::to_string(ioHandle) + ", input: " + input.toString() +
           ", output: " + output.toString() + "}";
  }
};

struct ParameterVolumeStereo {
  float left = 0;
  float right = 0;
  // Float equality applies here: a NaN on either side makes a value unequal even to itself, so
  // change detection built on this would report a change every time.
  bool operator==(const ParameterVolumeStereo&) const = default;
  // The float members make this a partial ordering, so a NaN can leave two values unordered. Such
  // values do not suit a sorted container.
  auto operator<=>(const ParameterVolumeStereo&) const = default;
  std::string toString() const {
    // std::to_string writes floats with six decimals, so 0.5 prints as 0.500000 and a volume below
    // 0.0000005 prints as 0.000000.
    return "VolumeStereo{left: " + std::to_string(left) + ", right: " + std::to_string(right) +
           "}";
  }
};

// The effect-type-specific settings (only the modelled effect types).
enum class ParameterSpecificTag : int32_t {
  vendorEffect = 0,
  acousticEchoCanceler = 1,
  bassBoost = 2,
  equalizer = 3,
  noiseSuppression = 4,
  virtualizer = 5,
  dynamicsProcessing = 6,
  visualizer = 7,
};
// The alternatives stand in tag order: equalizer is 3, and Equalizer is the fourth type when
// counting from zero gives 3. Insert a new effect type at the same place in the enum, this list
// and kTagNames.
class ParameterSpecific
    : public ::aidl::audio_internal::Union<ParameterSpecific, ParameterSpecificTag,
                                           VendorExtension, AcousticEchoCanceler, BassBoost,
                                           Equalizer, NoiseSuppression, Virtualizer,
                                           DynamicsProcessing, Visualizer> {
 public:
  // The order of these constants does not matter, since each takes its value from the enum by
  // name; only the enum, the type list and the name table must agree.
  static inline constexpr Tag dynamicsProcessing = Tag::dynamicsProcessing;
  static inline constexpr Tag visualizer = Tag::visualizer;
  static inline constexpr Tag vendorEffect = Tag::vendorEffect;
  static inline constexpr Tag acousticEchoCanceler = Tag::acousticEchoCanceler;
  static inline constexpr Tag bassBoost = Tag::bassBoost;
  static inline constexpr Tag equalizer = Tag::equalizer;
  static inline constexpr Tag noiseSuppression = Tag::noiseSuppression;
  static inline constexpr Tag virtualizer = Tag::virtualizer;
  static constexpr const char* kUnionName = "Specific";
  // Indexed by tag value, so entry 6 has to be "dynamicsProcessing". The size 8 must grow with the
  // enum.
  static constexpr std::array<const char*, 8> kTagNames = {
      "vendorEffect", "acousticEchoCanceler", "bassBoost",         "equalizer",
      "noiseSuppression", "virtualizer",       "dynamicsProcessing", "visualizer"};
};

enum class ParameterTag : int32_t {
  common = 0,
  deviceDescription = 1,
  offload = 2,
  volumeStereo = 3,
  specific = 4,
};
// ParameterTag also serves as a value inside ParameterId, not just as a discriminator, so it gets
// a text form of its own.
inline std::string toString(ParameterTag tag) {
  static constexpr const char* kNames[] = {"common", "deviceDescription", "offload",
                                           "volumeStereo", "specific"};
  auto i = static_cast<size_t>(tag);
  return i < 5 ? kNames[i] : std::to_string(static_cast<int>(tag));
}

// Names the parameter to read: a common one or one of an effect type.
enum class ParameterIdTag : int32_t {
  vendorEffectTag = 0,
  // This entry pushes the effect types one place up from ParameterSpecificTag: equalizer is 3
  // there but equalizerTag is 4 here. Map between the two enums by name, never by casting the
  // number.
  commonTag = 1,
  acousticEchoCancelerTag = 2,
  bassBoostTag = 3,
  equalizerTag = 4,
  noiseSuppressionTag = 5,
  virtualizerTag = 6,
  dynamicsProcessingTag = 7,
  visualizerTag = 8,
};
// The commonTag alternative carries a ParameterTag, so an Id for the stereo volume holds commonTag
// with ParameterTag::volumeStereo as its value. The other alternatives carry a vendor payload or
// an effect's own Id.
class ParameterId
    : public ::aidl::audio_internal::Union<ParameterId, ParameterIdTag, VendorExtension,
                                           ParameterTag, AcousticEchoCanceler::Id, BassBoost::Id,
                                           Equalizer::Id, NoiseSuppression::Id, Virtualizer::Id,
                                           DynamicsProcessing::Id, Visualizer::Id> {
 public:
  static inline constexpr Tag dynamicsProcessingTag = Tag::dynamicsProcessingTag;
  static inline constexpr Tag visualizerTag = Tag::visualizerTag;
  static inline constexpr Tag vendorEffectTag = Tag::vendorEffectTag;
  static inline constexpr Tag commonTag = Tag::commonTag;
  static inline constexpr Tag acousticEchoCancelerTag = Tag::acousticEchoCancelerTag;
  static inline constexpr Tag bassBoostTag = Tag::bassBoostTag;
  static inline constexpr Tag equalizerTag = Tag::equalizerTag;
  static inline constexpr Tag noiseSuppressionTag = Tag::noiseSuppressionTag;
  static inline constexpr Tag virtualizerTag = Tag::virtualizerTag;
  static constexpr const char* kUnionName = "Id";
  static constexpr std::array<const char*, 9> kTagNames = {
      "vendorEffectTag",     "commonTag",           "acousticEchoCancelerTag",
      "bassBoostTag",        "equalizerTag",        "noiseSuppressionTag",
      "virtualizerTag",      "dynamicsProcessingTag", "visualizerTag"};
};

// One parameter of an effect.
class Parameter
    : public ::aidl::audio_internal::Union<
          Parameter, ParameterTag, ParameterCommon,
          std::vector<::aidl::android::media::audio::common::AudioDeviceDescription>, bool,
          ParameterVolumeStereo, ParameterSpecific> {
 public:
  using Common = ParameterCommon;
  using VolumeStereo = ParameterVolumeStereo;
  using Specific = ParameterSpecific;
  using Id = ParameterId;
  static inline constexpr Tag common = Tag::common;
  static inline constexpr Tag deviceDescription = Tag::deviceDescription;
  static inline constexpr Tag offload = Tag::offload;
  static inline constexpr Tag volumeStereo = Tag::volumeStereo;
  static inline constexpr Tag specific = Tag::specific;
  static constexpr const char* kUnionName = "Parameter";
  // Repeats the names in toString(ParameterTag) above, so a renamed or added tag has to change in
  // both tables.
  static constexpr std::array<const char*, 5> kTagNames = {"common", "deviceDescription",
                                                           "offload", "volumeStereo", "specific"};
};

}  // namespace aidl::android::hardware::audio::effect
