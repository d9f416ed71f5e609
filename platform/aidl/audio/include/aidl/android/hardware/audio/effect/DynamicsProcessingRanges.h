/*
 * Decides whether a dynamics-processing parameter may be accepted under a list of minimum and
 * maximum pairs. The public check picks the ranges whose tag matches the parameter, InRange turns
 * the runtime tag into a compile-time one, and Member fetches the three typed values for a Fields
 * overload. Fields then goes through the struct, or through each entry of a vector, down to single
 * comparisons in Within. The class keeps no state, so the result depends on the arguments alone.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/DynamicsProcessing.h>
#include <aidl/android/hardware/audio/effect/Range.h>

#include <vector>

namespace aidl::android::hardware::audio::effect {

// Checks a dynamics-processing parameter against an effect's ranges: every
// entry must lie field by field within the range of its member (the single
// entry of the range's minimum and maximum lists). A member without a range
// is not limited. A field that is not a number (NaN) is not out of range.
class DynamicsProcessingRanges {
 public:
  static bool isParamInRange(const DynamicsProcessing& param,
                             const std::vector<Range::DynamicsProcessingRange>& ranges) {
    // Several ranges may carry the same tag. The parameter has to pass each of them, so together
    // they act as their intersection, and the first failure ends the search.
    for (const auto& range : ranges) {
      // Both ends must hold the parameter's own member. This also protects the typed reads further
      // down, since Member calls get with that tag on all three objects. A pair whose ends have
      // different tags is skipped.
      if (range.min.getTag() != param.getTag() || range.max.getTag() != param.getTag()) continue;
      if (!InRange(param, range.min, range.max)) return false;
    }
    // Also reached when the list is empty or no range matched, which means no limit applies.
    return true;
  }

 private:
  using DP = DynamicsProcessing;
  template <typename T>
  static bool Within(T value, T min, T max) {
    // Both ends are inclusive: with limits -10 and 10, the value 10 passes and 12 fails. The
    // negated form matters for NaN, where both comparisons are false and the value passes; value
    // >= min && value <= max would turn it away.
    return !(value < min) && !(value > max);
  }
  static bool Fields(const DP::StageEnablement& v, const DP::StageEnablement& a,
                     const DP::StageEnablement& b) {
    // For a bool, false counts as less than true: limits false and true accept both settings,
    // while true and true demand that the stage is in use.
    return Within(v.inUse, a.inUse, b.inUse) && Within(v.bandCount, a.bandCount, b.bandCount);
  }
  static bool Fields(const DP::EngineArchitecture& v, const DP::EngineArchitecture& a,
                     const DP::EngineArchitecture& b) {
    // The enum is compared by its number, so limits of 0 and 1 allow both preferences. The nested
    // stages go through the StageEnablement overload above.
    return Within(v.resolutionPreference, a.resolutionPreference, b.resolutionPreference) &&
           Within(v.preferredProcessingDurationMs, a.preferredProcessingDurationMs,
                  b.preferredProcessingDurationMs) &&
           Fields(v.preEqStage, a.preEqStage, b.preEqStage) &&
           Fields(v.postEqStage, a.postEqStage, b.postEqStage) &&
           Fields(v.mbcStage, a.mbcStage, b.mbcStage) &&
           Within(v.limiterInUse, a.limiterInUse, b.limiterInUse);
  }
  static bool Fields(const DP::ChannelConfig& v, const DP::ChannelConfig& a,
                     const DP::ChannelConfig& b) {
    // The channel index is limited like any other field, so a range with channel 0 to 1 rejects an
    // entry for channel 2 whatever its enable flag says.
    return Within(v.channel, a.channel, b.channel) && Within(v.enable, a.enable, b.enable);
  }
  static bool Fields(const DP::EqBandConfig& v, const DP::EqBandConfig& a,
                     const DP::EqBandConfig& b) {
    return Within(v.channel, a.channel, b.channel) && Within(v.band, a.band, b.band) &&
           Within(v.enable, a.enable, b.enable) &&
           Within(v.cutoffFrequencyHz, a.cutoffFrequencyHz, b.cutoffFrequencyHz) &&
           Within(v.gainDb, a.gainDb, b.gainDb);
  }
  static bool Fields(const DP::MbcBandConfig& v, const DP::MbcBandConfig& a,
                     const DP::MbcBandConfig& b) {
    // The fields are listed by hand, so one added to MbcBandConfig stays unlimited until it gets a
    // line here.
    return Within(v.channel, a.channel, b.channel) && Within(v.band, a.band, b.band) &&
           Within(v.enable, a.enable, b.enable) &&
           Within(v.cutoffFrequencyHz, a.cutoffFrequencyHz, b.cutoffFrequencyHz) &&
           Within(v.attackTimeMs, a.attackTimeMs, b.attackTimeMs) &&
           Within(v.releaseTimeMs, a.releaseTimeMs, b.releaseTimeMs) &&
           Within(v.ratio, a.ratio, b.ratio) && Within(v.thresholdDb, a.thresholdDb, b.thresholdDb) &&
           Within(v.kneeWidthDb, a.kneeWidthDb, b.kneeWidthDb) &&
           Within(v.noiseGateThresholdDb, a.noiseGateThresholdDb, b.noiseGateThresholdDb) &&
           Within(v.expanderRatio, a.expanderRatio, b.expanderRatio) &&
           Within(v.preGainDb, a.preGainDb, b.preGainDb) &&
           Within(v.postGainDb, a.postGainDb, b.postGainDb);
  }
  static bool Fields(const DP::LimiterConfig& v, const DP::LimiterConfig& a,
                     const DP::LimiterConfig& b) {
    return Within(v.channel, a.channel, b.channel) && Within(v.enable, a.enable, b.enable) &&
           Within(v.linkGroup, a.linkGroup, b.linkGroup) &&
           Within(v.attackTimeMs, a.attackTimeMs, b.attackTimeMs) &&
           Within(v.releaseTimeMs, a.releaseTimeMs, b.releaseTimeMs) &&
           Within(v.ratio, a.ratio, b.ratio) && Within(v.thresholdDb, a.thresholdDb, b.thresholdDb) &&
           Within(v.postGainDb, a.postGainDb, b.postGainDb);
  }
  static bool Fields(const DP::InputGain& v, const DP::InputGain& a, const DP::InputGain& b) {
    return Within(v.channel, a.channel, b.channel) && Within(v.gainDb, a.gainDb, b.gainDb);
  }
  template <typename T>
  static bool Fields(const std::vector<T>& values, const std::vector<T>& a,
                     const std::vector<T>& b) {
    // front() on an empty vector is undefined behaviour, so this test has to come first. If either
    // list is empty, the member counts as unlimited, even when the other list has an entry.
    if (a.empty() || b.empty()) return true;
    // All entries are measured against the same first entry of each limit list; the position in
    // values plays no part, and an empty values list passes.
    for (const auto& value : values) {
      if (!Fields(value, a.front(), b.front())) return false;
    }
    return true;
  }
  // The tag is a template parameter because get needs it at compile time, where it fixes the
  // return type and with it the Fields overload.
  template <DynamicsProcessingTag tag>
  static bool Member(const DP& v, const DP& a, const DP& b) {
    return Fields(v.get<tag>(), a.get<tag>(), b.get<tag>());
  }
  static bool InRange(const DP& v, const DP& a, const DP& b) {
    switch (v.getTag()) {
      case DP::engineArchitecture: return Member<DP::engineArchitecture>(v, a, b);
      case DP::preEq: return Member<DP::preEq>(v, a, b);
      case DP::postEq: return Member<DP::postEq>(v, a, b);
      case DP::mbc: return Member<DP::mbc>(v, a, b);
      case DP::preEqBand: return Member<DP::preEqBand>(v, a, b);
      case DP::postEqBand: return Member<DP::postEqBand>(v, a, b);
      case DP::mbcBand: return Member<DP::mbcBand>(v, a, b);
      case DP::limiter: return Member<DP::limiter>(v, a, b);
      case DP::inputGain: return Member<DP::inputGain>(v, a, b);
      // Reached for the vendor member, whose content has no Fields overload to compare it with, so
      // a vendor range does not limit anything.
      default: return true;
    }
  }
};

}  // namespace aidl::android::hardware::audio::effect
