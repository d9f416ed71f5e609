/*
 * Models the settings of a dynamics processor as a tagged union with ten alternatives, from the
 * engine layout down to per-band and per-channel entries. The config structs stand at namespace
 * scope because the union names them in its base clause, where types nested in the class could not
 * yet be used; aliases inside the class then give them their short names. Apart from the vendor
 * extension and the engine architecture, the alternatives are vectors, so one parameter can set
 * several channels or bands at once. The structs are plain data with zero or false defaults, and
 * they check no values themselves.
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

// The numbers are positions in the union's type list and in both name tables. A new member has to
// be added at the same place in all of them, along with the bound in toString.
enum class DynamicsProcessingTag : int32_t {
  vendor = 0,
  engineArchitecture = 1,
  preEq = 2,
  postEq = 3,
  preEqBand = 4,
  postEqBand = 5,
  // Shares its type, a vector of channel configs, with preEq and postEq, so it is the tag and not
  // the type that tells the three apart.
  mbc = 6,
  mbcBand = 7,
  limiter = 8,
  inputGain = 9,
};
inline std::string toString(DynamicsProcessingTag tag) {
  static constexpr const char* kNames[] = {"vendor", "engineArchitecture", "preEq", "postEq",
                                           "preEqBand", "postEqBand", "mbc", "mbcBand",
                                           "limiter", "inputGain"};
  // The cast to an unsigned type sends negative tags far past the table, so one comparison covers
  // both ends: 9 gives "inputGain", while 10 and -1 are printed as numbers.
  auto i = static_cast<size_t>(tag);
  return i < 10 ? kNames[i] : std::to_string(static_cast<int>(tag));
}

// The numeric order matters as well as the names, because the range check compares two preferences
// with < and >.
enum class DynamicsProcessingResolutionPreference : int32_t {
  FAVOR_FREQUENCY_RESOLUTION = 0,
  FAVOR_TIME_RESOLUTION = 1,
};
inline std::string toString(DynamicsProcessingResolutionPreference v) {
  return v == DynamicsProcessingResolutionPreference::FAVOR_FREQUENCY_RESOLUTION
             ? "FAVOR_FREQUENCY_RESOLUTION"
         : v == DynamicsProcessingResolutionPreference::FAVOR_TIME_RESOLUTION
             ? "FAVOR_TIME_RESOLUTION"
             : std::to_string(static_cast<int>(v));
}

namespace dynamics_processing_internal {
// std::to_string prints a float with six decimals, so 0.5 becomes "0.500000" and a tiny value such
// as 0.0000001 shows as "0.000000". The text suits logs but cannot restore the exact value.
inline std::string F(float v) { return std::to_string(v); }
inline std::string I(int32_t v) { return std::to_string(v); }
inline std::string B(bool v) { return v ? "true" : "false"; }
}  // namespace dynamics_processing_internal

// Used three times in the engine architecture, for the pre-EQ, the post-EQ and the multi-band
// compressor. The limiter has no bands and gets by with a plain bool there.
struct DynamicsProcessingStageEnablement {
  bool inUse = false;
  // Independent of inUse as far as this struct goes: a stage can be switched off and still carry a
  // band count.
  int32_t bandCount = 0;
  bool operator==(const DynamicsProcessingStageEnablement&) const = default;
  auto operator<=>(const DynamicsProcessingStageEnablement&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "StageEnablement{inUse: " + B(inUse) + ", bandCount: " + I(bandCount) + "}";
  }
};

// The one alternative besides the vendor extension that is a single struct and not a vector, since
// it describes the engine as a whole and not one channel or band.
struct DynamicsProcessingEngineArchitecture {
  DynamicsProcessingResolutionPreference resolutionPreference =
      DynamicsProcessingResolutionPreference::FAVOR_FREQUENCY_RESOLUTION;
  float preferredProcessingDurationMs = 0;
  DynamicsProcessingStageEnablement preEqStage;
  DynamicsProcessingStageEnablement postEqStage;
  DynamicsProcessingStageEnablement mbcStage;
  bool limiterInUse = false;
  bool operator==(const DynamicsProcessingEngineArchitecture&) const = default;
  auto operator<=>(const DynamicsProcessingEngineArchitecture&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    // The effect:: qualifier is needed: inside this struct the plain name toString finds the
    // member function, which takes no argument, and hides the free function for the enum.
    return "EngineArchitecture{resolutionPreference: " + effect::toString(resolutionPreference) +
           ", preferredProcessingDurationMs: " + F(preferredProcessingDurationMs) +
           ", preEqStage: " + preEqStage.toString() + ", postEqStage: " + postEqStage.toString() +
           ", mbcStage: " + mbcStage.toString() + ", limiterInUse: " + B(limiterInUse) + "}";
  }
};

// Switches a whole stage on or off for one channel. The entry does not say which stage it means;
// that follows from the tag of the union member holding it.
struct DynamicsProcessingChannelConfig {
  int32_t channel = 0;
  bool enable = false;
  bool operator==(const DynamicsProcessingChannelConfig&) const = default;
  auto operator<=>(const DynamicsProcessingChannelConfig&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "ChannelConfig{channel: " + I(channel) + ", enable: " + B(enable) + "}";
  }
};

// Serves both equaliser stages, the tag being preEqBand or postEqBand. The pair of channel and
// band says which band is meant; the position in the vector is not part of the entry.
struct DynamicsProcessingEqBandConfig {
  int32_t channel = 0;
  int32_t band = 0;
  bool enable = false;
  float cutoffFrequencyHz = 0;
  float gainDb = 0;
  bool operator==(const DynamicsProcessingEqBandConfig&) const = default;
  // Sorts by channel, then band, before the settings count. The float fields make it a partial
  // ordering, so entries with a NaN in the deciding field are unordered.
  auto operator<=>(const DynamicsProcessingEqBandConfig&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "EqBandConfig{channel: " + I(channel) + ", band: " + I(band) + ", enable: " + B(enable) +
           ", cutoffFrequencyHz: " + F(cutoffFrequencyHz) + ", gainDb: " + F(gainDb) + "}";
  }
};

// One compressor band on one channel. A new field must also be added to toString here and to the
// matching Fields overload in DynamicsProcessingRanges, which lists the fields by hand.
struct DynamicsProcessingMbcBandConfig {
  int32_t channel = 0;
  int32_t band = 0;
  bool enable = false;
  float cutoffFrequencyHz = 0;
  float attackTimeMs = 0;
  float releaseTimeMs = 0;
  float ratio = 0;
  float thresholdDb = 0;
  float kneeWidthDb = 0;
  float noiseGateThresholdDb = 0;
  float expanderRatio = 0;
  float preGainDb = 0;
  float postGainDb = 0;
  bool operator==(const DynamicsProcessingMbcBandConfig&) const = default;
  auto operator<=>(const DynamicsProcessingMbcBandConfig&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "MbcBandConfig{channel: " + I(channel) + ", band: " + I(band) +
           ", enable: " + B(enable) + ", cutoffFrequencyHz: " + F(cutoffFrequencyHz) +
           ", attackTimeMs: " + F(attackTimeMs) + ", releaseTimeMs: " + F(releaseTimeMs) +
           ", ratio: " + F(ratio) + ", thresholdDb: " + F(thresholdDb) +
           ", kneeWidthDb: " + F(kneeWidthDb) + ", noiseGateThresholdDb: " +
           F(noiseGateThresholdDb) + ", expanderRatio: " + F(expanderRatio) +
           ", preGainDb: " + F(preGainDb) + ", postGainDb: " + F(postGainDb) + "}";
  }
};

// Addresses a channel without a band index, since the limiter entry covers the channel as a whole.
struct DynamicsProcessingLimiterConfig {
  int32_t channel = 0;
  bool enable = false;
  int32_t linkGroup = 0;
  float attackTimeMs = 0;
  float releaseTimeMs = 0;
  float ratio = 0;
  float thresholdDb = 0;
  float postGainDb = 0;
  bool operator==(const DynamicsProcessingLimiterConfig&) const = default;
  auto operator<=>(const DynamicsProcessingLimiterConfig&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "LimiterConfig{channel: " + I(channel) + ", enable: " + B(enable) +
           ", linkGroup: " + I(linkGroup) + ", attackTimeMs: " + F(attackTimeMs) +
           ", releaseTimeMs: " + F(releaseTimeMs) + ", ratio: " + F(ratio) +
           ", thresholdDb: " + F(thresholdDb) + ", postGainDb: " + F(postGainDb) + "}";
  }
};

// The smallest entry of the set: it has no enable flag, and its default gain of 0 dB leaves the
// level unchanged.
struct DynamicsProcessingInputGain {
  int32_t channel = 0;
  float gainDb = 0;
  bool operator==(const DynamicsProcessingInputGain&) const = default;
  auto operator<=>(const DynamicsProcessingInputGain&) const = default;
  std::string toString() const {
    using namespace dynamics_processing_internal;
    return "InputGain{channel: " + I(channel) + ", gainDb: " + F(gainDb) + "}";
  }
};

// A two-channel chain of pre-EQ, multi-band compressor, post-EQ and limiter.
class DynamicsProcessing
    : public ::aidl::audio_internal::Union<
          DynamicsProcessing, DynamicsProcessingTag, VendorExtension,
          DynamicsProcessingEngineArchitecture, std::vector<DynamicsProcessingChannelConfig>,
          std::vector<DynamicsProcessingChannelConfig>, std::vector<DynamicsProcessingEqBandConfig>,
          std::vector<DynamicsProcessingEqBandConfig>, std::vector<DynamicsProcessingChannelConfig>,
          std::vector<DynamicsProcessingMbcBandConfig>,
          std::vector<DynamicsProcessingLimiterConfig>, std::vector<DynamicsProcessingInputGain>> {
 public:
  using ResolutionPreference = DynamicsProcessingResolutionPreference;
  using StageEnablement = DynamicsProcessingStageEnablement;
  using EngineArchitecture = DynamicsProcessingEngineArchitecture;
  using ChannelConfig = DynamicsProcessingChannelConfig;
  using EqBandConfig = DynamicsProcessingEqBandConfig;
  using MbcBandConfig = DynamicsProcessingMbcBandConfig;
  using LimiterConfig = DynamicsProcessingLimiterConfig;
  using InputGain = DynamicsProcessingInputGain;
  // Repeating the tags as class constants lets callers write DynamicsProcessing::mbc. Being
  // constexpr, they also work as case labels and template arguments, which
  // DynamicsProcessingRanges relies on.
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag engineArchitecture = Tag::engineArchitecture;
  static inline constexpr Tag preEq = Tag::preEq;
  static inline constexpr Tag postEq = Tag::postEq;
  static inline constexpr Tag preEqBand = Tag::preEqBand;
  static inline constexpr Tag postEqBand = Tag::postEqBand;
  static inline constexpr Tag mbc = Tag::mbc;
  static inline constexpr Tag mbcBand = Tag::mbcBand;
  static inline constexpr Tag limiter = Tag::limiter;
  static inline constexpr Tag inputGain = Tag::inputGain;
  static constexpr const char* kUnionName = "DynamicsProcessing";
  // The same names in the same order as kNames in toString above; the two tables are separate and
  // have to be changed together.
  static constexpr std::array<const char*, 10> kTagNames = {
      "vendor", "engineArchitecture", "preEq", "postEq", "preEqBand", "postEqBand", "mbc",
      "mbcBand", "limiter", "inputGain"};

  using Id = CommonId<DynamicsProcessingTag>;
};

}  // namespace aidl::android::hardware::audio::effect
