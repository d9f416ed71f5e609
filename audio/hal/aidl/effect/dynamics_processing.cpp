/*
 * Validates dynamics processing settings and keeps them in two forms: mirrors in the framework's
 * own types, which answer queries with the values as given, and a clamped block for the DSP.
 * SetSpecific runs every check before Apply writes anything, because Apply indexes its arrays
 * unchecked and a refused request must leave the state untouched. Apply updates mirror and block
 * together and reports whether a mirror changed, which decides on Invalidate. The engine
 * architecture comes first in practice: its band counts limit which bands are accepted, and its
 * in-use flags are copied into each channel.
 */
#include "audio/hal/aidl/effect/dynamics_processing.h"

#include <aidl/android/hardware/audio/effect/DynamicsProcessingRanges.h>
#include <android-base/logging.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
namespace dp = dynamicsprocessing;
using Aidl = aidl_effect::DynamicsProcessing;
using Range = aidl_effect::Range;

// NaN has to be caught first, since its comparisons are all false and std::clamp would pass it
// through to the DSP. For example, Clamp(NaN, 1, 10, 10) gives 10, while infinity simply lands on
// the upper bound.
float Clamp(float value, float low, float high, float nan_value) {
  if (std::isnan(value)) return nan_value;
  return std::clamp(value, low, high);
}
int32_t Flag(bool value) { return value ? 1 : 0; }
int32_t Normalised(int32_t value) { return value > 0 ? 1 : 0; }
// The block carries at least one band per stage: a count of 0 is packed as 1 and 40 as 32. The
// mirror keeps the original number, and IndexesValid checks against that one.
int32_t ClampCount(int32_t count) { return std::clamp(count, 1, dp::kBands); }

// Builds one minimum and maximum pair per parameter tag, for the descriptor and for the range
// check in SetSpecific. Fields are filled by position, so their order must follow the AIDL
// structs.
std::vector<Range::DynamicsProcessingRange> Ranges() {
  Aidl::EngineArchitecture min_arch{Aidl::ResolutionPreference::FAVOR_FREQUENCY_RESOLUTION,
                                    1.0f, {false, 0}, {false, 0}, {false, 0}, false};
  Aidl::EngineArchitecture max_arch{Aidl::ResolutionPreference::FAVOR_FREQUENCY_RESOLUTION,
                                    10.0f, {true, 32}, {true, 32}, {true, 32}, true};
  // The highest channel, 1, and the highest band, 31 below, are kChannels - 1 and kBands - 1
  // written out; they must change along with those constants.
  const std::vector<Aidl::ChannelConfig> min_channel{{0, false}}, max_channel{{1, true}};
  const std::vector<Aidl::EqBandConfig> min_eq{{0, 0, false, 0, -200}},
      max_eq{{1, 31, true, 24000, 200}};
  std::vector<Range::DynamicsProcessingRange> ranges;
  ranges.push_back({Aidl::make<Aidl::engineArchitecture>(min_arch),
                    Aidl::make<Aidl::engineArchitecture>(max_arch)});
  ranges.push_back({Aidl::make<Aidl::preEq>(min_channel), Aidl::make<Aidl::preEq>(max_channel)});
  ranges.push_back({Aidl::make<Aidl::postEq>(min_channel), Aidl::make<Aidl::postEq>(max_channel)});
  ranges.push_back({Aidl::make<Aidl::mbc>(min_channel), Aidl::make<Aidl::mbc>(max_channel)});
  ranges.push_back({Aidl::make<Aidl::preEqBand>(min_eq), Aidl::make<Aidl::preEqBand>(max_eq)});
  ranges.push_back({Aidl::make<Aidl::postEqBand>(min_eq), Aidl::make<Aidl::postEqBand>(max_eq)});
  ranges.push_back(
      {Aidl::make<Aidl::mbcBand>(std::vector<Aidl::MbcBandConfig>{
           {0, 0, false, 0, 0, 0, 1, -200, 0, -200, 1, -200, -200}}),
       Aidl::make<Aidl::mbcBand>(std::vector<Aidl::MbcBandConfig>{
           {1, 31, true, 24000, 60000, 60000, 50, 200, 100, 200, 50, 200, 200}})});
  // The link group runs from -1, which is also the value Initialize packs, up to the largest
  // int32_t.
  ranges.push_back({Aidl::make<Aidl::limiter>(std::vector<Aidl::LimiterConfig>{
                        {0, false, -1, 0, 0, 1, -200, -200}}),
                    Aidl::make<Aidl::limiter>(std::vector<Aidl::LimiterConfig>{
                        {1, true, 2147483647, 60000, 60000, 50, 200, 200}})});
  ranges.push_back({Aidl::make<Aidl::inputGain>(std::vector<Aidl::InputGain>{{0, -200}}),
                    Aidl::make<Aidl::inputGain>(std::vector<Aidl::InputGain>{{1, 200}})});
  return ranges;
}

// The unsigned cast rejects negative channels too: -1 becomes 4294967295, which is not below 2.
bool ChannelValid(int32_t channel) {
  return static_cast<uint32_t>(channel) < static_cast<uint32_t>(dp::kChannels);
}

// Checks entries against the stage's band count from the stored architecture. With a count of 0 no
// band passes, while an empty list always does. The count must not exceed kBands, because accepted
// bands index arrays of that size.
template <typename T>
bool BandsValid(const std::vector<T>& bands, int32_t count) {
  std::set<int32_t> seen;
  for (const auto& band : bands) {
    if (!ChannelValid(band.channel) || band.band < 0 || band.band >= count ||
        !seen.insert(band.band).second) {
      return false;
    }
  }
  return true;
}

template <typename T>
bool ChannelsValid(const std::vector<T>& entries) {
  return std::all_of(entries.begin(), entries.end(),
                     [](const T& entry) { return ChannelValid(entry.channel); });
}

// Compares the value as the framework gave it, before clamping, and overwrites the mirror either
// way.
template <typename Mirror, typename T>
bool Store(Mirror& mirror, const T& value) {
  const bool changed = !(mirror == value);
  mirror = value;
  return changed;
}

void PackEqBand(dp::EqualizerBandSettings& band, const Aidl::EqBandConfig& config) {
  band.enable = Flag(config.enable);
  band.cutoff_frequency = Clamp(config.cutoffFrequencyHz, 0, 60000, 0);
  band.gain = Clamp(config.gainDb, -200, 200, 0);
}

}  // namespace

const Descriptor& DynamicsProcessing::GetDescriptor() {
  // SetSpecific reads its limits back from this same object, so what is advertised and what is
  // enforced stay identical.
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_DYNAMICS_PROCESSING,
                    "1bf15eb7-8f49-4fd8-8380-0767fd5680f3", "dcf01474-8982-11ec-a8a3-0242ac120002"),
      DspFlags(Flags::Insert::LAST), "Dynamics Processing Effect", "Zorbel Tamsor",
      {Range::make<Range::dynamicsProcessing>(Ranges())});
  return descriptor;
}

bool DynamicsProcessing::Initialize() {
  block_ = {};
  // Fields follow ArchitectureSettings: variant 0, a 10 ms frame, three stages not in use with one
  // band each, and the limiter not in use.
  block_.architecture = {0, 10.0f, 0, 1, 0, 1, 0, 1, 0};
  for (auto& channel : block_.channels) {
    channel.pre_eq = channel.mbc = channel.post_eq = {0, 0, 1};
    // The non-zero defaults, such as 3 ms attack, 80 ms release and a -45 dB threshold, are the
    // same numbers Apply substitutes for NaN; keep the two lists in step.
    for (auto& band : channel.mbc_bands) band = {0, 0, 3, 80, 1, -45, 0, -90, 1, 0, 0};
    channel.limiter = {0, 0, -1, 1, 60, 10, -2, 0};
  }
  // The default architecture has band counts of 0, so band settings are refused until the
  // framework has set an architecture.
  architecture_ = {};
  for (int32_t c = 0; c < dp::kChannels; ++c) {
    // The mirrors carry their own channel and band numbers because GetSpecific returns them whole,
    // including entries that were never set.
    pre_eq_[c] = post_eq_[c] = mbc_[c] = {c, false};
    limiters_[c] = {};
    limiters_[c].channel = c;
    input_gains_[c] = {c, 0};
    for (int32_t b = 0; b < dp::kBands; ++b) {
      pre_eq_bands_[c][b] = post_eq_bands_[c][b] = {c, b, false, 0, 0};
      mbc_bands_[c][b] = {};
      mbc_bands_[c][b].channel = c;
      mbc_bands_[c][b].band = b;
    }
  }
  return true;
}

// Guards the array accesses in Apply, so it must run first. Tags without indexes, such as
// engineArchitecture, pass through the default case.
bool DynamicsProcessing::IndexesValid(const Aidl& dp) const {
  switch (dp.getTag()) {
    case Aidl::preEq:
    case Aidl::postEq:
    case Aidl::mbc:
      // The three stage tags share one element type, so one check serves them. Only the chosen
      // branch is evaluated, which matters because get with a tag other than the active one
      // aborts.
      return ChannelsValid(dp.getTag() == Aidl::preEq    ? dp.get<Aidl::preEq>()
                           : dp.getTag() == Aidl::postEq ? dp.get<Aidl::postEq>()
                                                         : dp.get<Aidl::mbc>());
    case Aidl::preEqBand:
      return BandsValid(dp.get<Aidl::preEqBand>(), architecture_.preEqStage.bandCount);
    case Aidl::postEqBand:
      return BandsValid(dp.get<Aidl::postEqBand>(), architecture_.postEqStage.bandCount);
    case Aidl::mbcBand:
      return BandsValid(dp.get<Aidl::mbcBand>(), architecture_.mbcStage.bandCount);
    case Aidl::limiter:
      return ChannelsValid(dp.get<Aidl::limiter>());
    case Aidl::inputGain:
      return ChannelsValid(dp.get<Aidl::inputGain>());
    default:
      return true;
  }
}

void DynamicsProcessing::PropagateArchitecture() {
  const auto& a = block_.architecture;
  for (auto& channel : block_.channels) {
    // Takes in_use and the band count from the architecture but keeps the channel's own enable, so
    // a new architecture does not undo an earlier preEq, mbc or postEq setting.
    channel.pre_eq = {a.pre_eq_in_use, Normalised(channel.pre_eq.enable), a.pre_eq_band_count};
    channel.mbc = {a.mbc_in_use, Normalised(channel.mbc.enable), a.mbc_band_count};
    channel.post_eq = {a.post_eq_in_use, Normalised(channel.post_eq.enable), a.post_eq_band_count};
    // The limiter has no bands, so its in-use flag is all that the architecture decides.
    channel.limiter.in_use = a.limiter_in_use;
  }
}

bool DynamicsProcessing::Apply(const Aidl& dp) {
  bool changed = false;
  switch (dp.getTag()) {
    case Aidl::engineArchitecture: {
      const auto& arch = dp.get<Aidl::engineArchitecture>();
      // The mirror keeps the full architecture, including the resolution preference, which is not
      // packed: variant stays 0 whatever it says.
      changed = Store(architecture_, arch);
      auto& a = block_.architecture;
      a.variant = 0;
      a.preferred_frame_duration_ms = Clamp(arch.preferredProcessingDurationMs, 1, 10, 10);
      a.pre_eq_in_use = Flag(arch.preEqStage.inUse);
      a.pre_eq_band_count = ClampCount(arch.preEqStage.bandCount);
      a.mbc_in_use = Flag(arch.mbcStage.inUse);
      a.mbc_band_count = ClampCount(arch.mbcStage.bandCount);
      a.post_eq_in_use = Flag(arch.postEqStage.inUse);
      a.post_eq_band_count = ClampCount(arch.postEqStage.bandCount);
      a.limiter_in_use = Flag(arch.limiterInUse);
      // Must follow the assignments above, since it copies the finished architecture into both
      // channels.
      PropagateArchitecture();
      break;
    }
    case Aidl::preEq:
    case Aidl::postEq:
    case Aidl::mbc: {
      const auto tag = dp.getTag();
      const auto& entries = tag == Aidl::preEq    ? dp.get<Aidl::preEq>()
                            : tag == Aidl::postEq ? dp.get<Aidl::postEq>()
                                                  : dp.get<Aidl::mbc>();
      // Has to be a reference, as does stage below; with a copy the writes would never reach the
      // members.
      auto& mirror = tag == Aidl::preEq ? pre_eq_ : tag == Aidl::postEq ? post_eq_ : mbc_;
      for (const auto& entry : entries) {
        // The |= runs Store for every entry, even once changed is true; a short-circuiting ||
        // would skip the remaining mirror writes.
        changed |= Store(mirror[entry.channel], entry);
        auto& channel = block_.channels[entry.channel];
        auto& stage = tag == Aidl::preEq    ? channel.pre_eq
                      : tag == Aidl::postEq ? channel.post_eq
                                            : channel.mbc;
        // A channel setting supplies only the enable flag; in_use and band_count belong to the
        // architecture and are merely kept within their valid values here.
        stage.enable = Flag(entry.enable);
        stage.in_use = Normalised(stage.in_use);
        stage.band_count = ClampCount(stage.band_count);
      }
      break;
    }
    case Aidl::preEqBand:
      for (const auto& entry : dp.get<Aidl::preEqBand>()) {
        changed |= Store(pre_eq_bands_[entry.channel][entry.band], entry);
        PackEqBand(block_.channels[entry.channel].pre_eq_bands[entry.band], entry);
      }
      break;
    case Aidl::postEqBand:
      for (const auto& entry : dp.get<Aidl::postEqBand>()) {
        changed |= Store(post_eq_bands_[entry.channel][entry.band], entry);
        PackEqBand(block_.channels[entry.channel].post_eq_bands[entry.band], entry);
      }
      break;
    case Aidl::mbcBand:
      for (const auto& e : dp.get<Aidl::mbcBand>()) {
        changed |= Store(mbc_bands_[e.channel][e.band], e);
        // Values are given in the order of MbcBandSettings. The last argument of each Clamp is the
        // default used for NaN, so a NaN ratio becomes 1 and a NaN attack time 3.
        block_.channels[e.channel].mbc_bands[e.band] = {
            Flag(e.enable),
            Clamp(e.cutoffFrequencyHz, 0, 24000, 0),
            Clamp(e.attackTimeMs, 0, 60000, 3),
            Clamp(e.releaseTimeMs, 0, 60000, 80),
            Clamp(e.ratio, 1, 50, 1),
            Clamp(e.thresholdDb, -200, 200, -45),
            Clamp(e.kneeWidthDb, 0, 100, 0),
            Clamp(e.noiseGateThresholdDb, -200, 200, -90),
            Clamp(e.expanderRatio, 1, 50, 1),
            Clamp(e.preGainDb, -200, 200, 0),
            Clamp(e.postGainDb, -200, 200, 0)};
      }
      break;
    case Aidl::limiter:
      for (const auto& e : dp.get<Aidl::limiter>()) {
        changed |= Store(limiters_[e.channel], e);
        auto& limiter = block_.channels[e.channel].limiter;
        // in_use is carried over because it comes from the architecture, not from this setting.
        // Any negative link group is packed as -1.
        limiter = {Normalised(limiter.in_use),
                   Flag(e.enable),
                   e.linkGroup < 0 ? -1 : e.linkGroup,
                   Clamp(e.attackTimeMs, 0, 60000, 1),
                   Clamp(e.releaseTimeMs, 0, 60000, 60),
                   Clamp(e.ratio, 1, 50, 10),
                   Clamp(e.thresholdDb, -200, 200, -2),
                   Clamp(e.postGainDb, -200, 200, 0)};
      }
      break;
    case Aidl::inputGain:
      for (const auto& e : dp.get<Aidl::inputGain>()) {
        changed |= Store(input_gains_[e.channel], e);
        block_.channels[e.channel].input_gain = Clamp(e.gainDb, -200, 200, 0);
      }
      break;
    default:
      break;
  }
  return changed;
}

bool DynamicsProcessing::SetSpecific(const Parameter::Specific& specific) {
  if (specific.getTag() != Parameter::Specific::dynamicsProcessing) {
    LOG(ERROR) << __func__ << ": specific is not a dynamicsProcessing parameter "
               << specific.toString();
    return false;
  }
  const auto& dp = specific.get<Parameter::Specific::dynamicsProcessing>();
  const auto& range = GetDescriptor().capability.range.get<Range::dynamicsProcessing>();
  // Limits the values first; IndexesValid then adds what fixed ranges cannot express, namely the
  // band count currently set.
  if (!aidl_effect::DynamicsProcessingRanges::isParamInRange(dp, range)) {
    LOG(ERROR) << __func__ << ": specific is not in the ranges " << specific.toString();
    return false;
  }
  if (!IndexesValid(dp)) {
    LOG(ERROR) << __func__ << ": invalid channel or band";
    return false;
  }
  // The vendor tag passes IndexesValid through its default case, so it is turned away here, before
  // Apply.
  if (dp.getTag() == Aidl::vendor) {
    LOG(ERROR) << __func__ << ": invalid tag " << dp.toString();
    return false;
  }
  // Sending the same settings again succeeds without invalidating.
  if (Apply(dp)) Invalidate(false);
  return true;
}

std::optional<Parameter::Specific> DynamicsProcessing::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::dynamicsProcessingTag) {
    LOG(ERROR) << __func__ << ": the tag of id is invalid " << id.toString();
    return std::nullopt;
  }
  const auto& dp_id = id.get<Parameter::Id::dynamicsProcessingTag>();
  if (dp_id.getTag() != Aidl::Id::commonTag) {
    LOG(ERROR) << __func__ << ": the tag of dynamics_processing_id is invalid "
               << dp_id.toString();
    return std::nullopt;
  }
  auto answer = [](Aidl value) {
    return Parameter::Specific::make<Parameter::Specific::dynamicsProcessing>(std::move(value));
  };
  // Joins the per-channel arrays into one list, channel 0 first: band 3 of channel 1 ends up at
  // index 1 * 32 + 3 = 35. All 64 entries are returned, whatever the band count. The decay strips
  // the const reference so that value_type can be named.
  auto flatten = [](const auto& bands) {
    std::vector<typename std::decay_t<decltype(bands[0])>::value_type> all;
    for (const auto& channel : bands) all.insert(all.end(), channel.begin(), channel.end());
    return all;
  };
  switch (dp_id.get<Aidl::Id::commonTag>()) {
    case Aidl::engineArchitecture:
      return answer(Aidl::make<Aidl::engineArchitecture>(architecture_));
    case Aidl::preEq:
      // The parentheses matter: with braces, std::vector would deduce a vector holding the two
      // iterators instead of the channel settings.
      return answer(Aidl::make<Aidl::preEq>(std::vector(pre_eq_.begin(), pre_eq_.end())));
    case Aidl::postEq:
      return answer(Aidl::make<Aidl::postEq>(std::vector(post_eq_.begin(), post_eq_.end())));
    case Aidl::mbc:
      return answer(Aidl::make<Aidl::mbc>(std::vector(mbc_.begin(), mbc_.end())));
    case Aidl::preEqBand:
      return answer(Aidl::make<Aidl::preEqBand>(flatten(pre_eq_bands_)));
    case Aidl::postEqBand:
      return answer(Aidl::make<Aidl::postEqBand>(flatten(post_eq_bands_)));
    case Aidl::mbcBand:
      return answer(Aidl::make<Aidl::mbcBand>(flatten(mbc_bands_)));
    case Aidl::limiter:
      return answer(Aidl::make<Aidl::limiter>(std::vector(limiters_.begin(), limiters_.end())));
    case Aidl::inputGain:
      return answer(
          Aidl::make<Aidl::inputGain>(std::vector(input_gains_.begin(), input_gains_.end())));
    default:
      return std::nullopt;
  }
}

const void* DynamicsProcessing::PackParameters() {
  // Apply keeps the rest of the block current, so only enable is filled in here. The pointer
  // refers to the member itself, whose contents change with later settings.
  block_.enable = started() ? 1 : 0;
  return &block_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
