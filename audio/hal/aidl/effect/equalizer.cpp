/*
 * Turns framework equaliser settings into one packed block of five band levels and answers queries
 * from that same local state. SetSpecific takes either a preset, whose row is copied from a table,
 * or single band levels, which switch the preset to custom. A change goes to the base class's
 * Invalidate, which calls PackParameters and hands the block to the processor. GetSpecific and
 * Dump read the stored values back without asking the processor. The same frequency and preset
 * tables feed both the advertised capability and the query answers, so the two agree.
 */
#include "audio/hal/aidl/effect/equalizer.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using AidlEqualizer = aidl_effect::Equalizer;

constexpr char kTag[] = "EHal::Equalizer";
// One centre per band, each inside the matching range of BandFrequencies: 60000 mHz (60 Hz) lies
// in band 0's 30000 to 120000.
constexpr int32_t kCenterFreqMh[Equalizer::kBandCount] = {60000, 230000, 910000, 3600000,
                                                          14000000};
// Rows follow the order of kPresetNames, columns the band index. The values run from -200 to 900
// mB, so ClampLevel leaves them as they are.
constexpr int32_t kPresetLevels[Equalizer::kPresetCount][Equalizer::kBandCount] = {
    {300, 0, 0, 0, 300},     {500, 300, -200, 400, 400}, {600, 0, 200, 400, 100},
    {0, 0, 0, 0, 0},         {300, 0, 0, 200, -100},     {400, 100, 900, 300, 0},
    {500, 300, 0, 100, 300}, {400, 200, -200, 200, 500}, {-100, 200, 500, 100, -200},
    {500, 300, -100, 300, 500}};
// One name more than there are presets: index 10 is kCustomPreset, which has a name for Dump but
// no row of levels.
constexpr const char* kPresetNames[Equalizer::kPresetCount + 1] = {
    "Normal", "Classical", "Dance", "Flat", "Folk", "Heavy Metal",
    "Hip Hop", "Jazz", "Pop", "Rock", "Custom"};

// Bands meet without overlap: band 0 ends at 120000 mHz and band 1 starts at 120001. Keep the
// indices equal to the positions in Block::levels.
std::vector<AidlEqualizer::BandFrequency> BandFrequencies() {
  return {{0, 30000, 120000},
          {1, 120001, 460000},
          {2, 460001, 1800000},
          {3, 1800001, 7000000},
          {4, 7000001, 20000000}};
}

// Stops before kPresetCount, so clients see the ten selectable presets and not "Custom".
std::vector<AidlEqualizer::Preset> Presets() {
  std::vector<AidlEqualizer::Preset> presets;
  for (int32_t i = 0; i < Equalizer::kPresetCount; ++i) presets.push_back({i, kPresetNames[i]});
  return presets;
}

Descriptor::Capability Capability() {
  using Range = aidl_effect::Range;
  std::vector<Range::EqualizerRange> ranges;
  // The minimum names the lowest band with the lowest level and the maximum the highest band with
  // the highest level, which covers indices 0 to 4 and -1500 to 1500 mB.
  ranges.push_back({AidlEqualizer::make<AidlEqualizer::bandLevels>(
                        std::vector<AidlEqualizer::BandLevel>{{0, Equalizer::kMinLevel}}),
                    AidlEqualizer::make<AidlEqualizer::bandLevels>(
                        std::vector<AidlEqualizer::BandLevel>{{4, Equalizer::kMaxLevel}})});
  // Minimum and maximum are the same list, because the band layout is fixed; the preset list below
  // is given the same way.
  ranges.push_back({AidlEqualizer::make<AidlEqualizer::bandFrequencies>(BandFrequencies()),
                    AidlEqualizer::make<AidlEqualizer::bandFrequencies>(BandFrequencies())});
  ranges.push_back({AidlEqualizer::make<AidlEqualizer::preset>(0),
                    AidlEqualizer::make<AidlEqualizer::preset>(Equalizer::kPresetCount - 1)});
  ranges.push_back({AidlEqualizer::make<AidlEqualizer::presets>(Presets()),
                    AidlEqualizer::make<AidlEqualizer::presets>(Presets())});
  // The minimum 1 lies above the maximum 0, so no value fits the range. SetSpecific has no case
  // for centre frequencies either; they can just be queried.
  ranges.push_back({AidlEqualizer::make<AidlEqualizer::centerFreqMh>(std::vector<int32_t>{1}),
                    AidlEqualizer::make<AidlEqualizer::centerFreqMh>(std::vector<int32_t>{0})});
  return {Range::make<Range::equalizer>(std::move(ranges))};
}

int32_t ClampLevel(int32_t level) {
  return std::clamp(level, Equalizer::kMinLevel, Equalizer::kMaxLevel);
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The base class keeps its own copy.
const Descriptor& Equalizer::GetDescriptor() {
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_EQUALIZER,
                    "50deaa30-4a83-4b1f-bfe3-dec6d605ede0", "c8e70ecd-48ca-456e-8a4f-0002a5d5c51b"),
      DspFlags(Flags::Insert::FIRST), "Equalizer Effect", "Zorbel Tamsor", Capability());
  return descriptor;
}

// Resets local state without calling Invalidate, so the processor sees it at the next Start or
// change. The levels become all zero, not the 300, 0, 0, 0, 300 of preset 0.
bool Equalizer::Initialize() {
  preset_ = 0;
  block_ = Block{};
  return true;
}

bool Equalizer::SetSpecific(const Parameter::Specific& specific) {
  if (specific.getTag() != Parameter::Specific::equalizer) {
    LOG(ERROR) << __func__ << ": specific is not a equalizer parameter";
    return false;
  }
  const auto& equalizer = specific.get<Parameter::Specific::equalizer>();
  switch (equalizer.getTag()) {
    case AidlEqualizer::preset: {
      const int32_t preset = equalizer.get<AidlEqualizer::preset>();
      // The unsigned cast catches negatives with one comparison: -1 becomes 4294967295. Custom,
      // number 10, is refused too, since it has no table row.
      if (static_cast<uint32_t>(preset) >= static_cast<uint32_t>(kPresetCount)) {
        LOG(ERROR) << __func__ << ": the preset is invalid " << preset;
        return false;
      }
      const Block before = block_;
      for (int32_t band = 0; band < kBandCount; ++band) {
        block_.levels[band] = ClampLevel(kPresetLevels[preset][band]);
      }
      const int32_t old_preset = preset_;
      preset_ = preset;
      // The levels count too: preset 0 right after Initialize changes them
      // without changing the preset number.
      if (preset != old_preset ||
          !std::equal(std::begin(before.levels), std::end(before.levels),
                      std::begin(block_.levels))) {
        // The result is ignored: without a processor the setting is still stored, and a later
        // Start packs it.
        Invalidate(false);
      }
      return true;
    }
    case AidlEqualizer::bandLevels: {
      const auto& levels = equalizer.get<AidlEqualizer::bandLevels>();
      if (levels.size() >= static_cast<size_t>(kBandCount)) {
        LOG(ERROR) << __func__ << ": band size is larger than or equal to " << kBandCount;
        return false;
      }
      // All indices are checked before anything is written, so one bad entry leaves both the
      // levels and the preset untouched.
      for (const auto& level : levels) {
        if (static_cast<uint32_t>(level.index) >= static_cast<uint32_t>(kBandCount)) {
          LOG(ERROR) << __func__ << ": band index is invalid " << level.toString();
          return false;
        }
      }
      preset_ = kCustomPreset;
      bool changed = false;
      // Bands not listed keep their level, and when an index appears twice the last entry wins.
      for (const auto& level : levels) {
        // Compared before clamping, so asking for 2000 while 1500 is stored counts as a change
        // although the block ends up the same. Invalidate still asks the processor whether the
        // block differs.
        changed |= block_.levels[level.index] != level.levelMb;
        block_.levels[level.index] = level.levelMb;
      }
      for (auto& level : block_.levels) level = ClampLevel(level);
      if (changed) Invalidate(false);
      return true;
    }
    default:
      LOG(ERROR) << __func__ << ": invalid tag " << equalizer.toString();
      return false;
  }
}

// Takes two tag checks, first for an equaliser query and then for a common tag inside it. An
// unsupported common tag gives no value.
std::optional<Parameter::Specific> Equalizer::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::equalizerTag) {
    LOG(ERROR) << __func__ << ": the tag of id is invalid " << id.toString();
    return std::nullopt;
  }
  const auto& equalizer_id = id.get<Parameter::Id::equalizerTag>();
  if (equalizer_id.getTag() != AidlEqualizer::Id::commonTag) {
    LOG(ERROR) << __func__ << ": the tag of equalizer_id is invalid " << id.toString();
    return std::nullopt;
  }
  AidlEqualizer answer;
  switch (equalizer_id.get<AidlEqualizer::Id::commonTag>()) {
    case AidlEqualizer::bandLevels: {
      std::vector<AidlEqualizer::BandLevel> levels;
      // These are the clamped levels: a band set to 2000 reads back as 1500.
      for (int32_t band = 0; band < kBandCount; ++band) levels.push_back({band, block_.levels[band]});
      answer.set<AidlEqualizer::bandLevels>(std::move(levels));
      break;
    }
    case AidlEqualizer::preset:
      answer.set<AidlEqualizer::preset>(preset_);
      break;
    case AidlEqualizer::centerFreqMh:
      answer.set<AidlEqualizer::centerFreqMh>(
          std::vector<int32_t>(std::begin(kCenterFreqMh), std::end(kCenterFreqMh)));
      break;
    case AidlEqualizer::bandFrequencies:
      answer.set<AidlEqualizer::bandFrequencies>(BandFrequencies());
      break;
    case AidlEqualizer::presets:
      answer.set<AidlEqualizer::presets>(Presets());
      break;
    default:
      return std::nullopt;
  }
  return Parameter::Specific::make<Parameter::Specific::equalizer>(std::move(answer));
}

// Called by Invalidate on each attempt to send. The enable field is refreshed here, which is how
// Start and Stop reach the processor. The pointer refers to the member, so it lives as long as the
// effect.
const void* Equalizer::PackParameters() {
  block_.enable = started() ? 1 : 0;
  return &block_;
}

void Equalizer::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  OffloadEffect::Dump(info);
  // The bound includes 10 so that the custom setting prints its name.
  const char* name = static_cast<uint32_t>(preset_) <= kCustomPreset ? kPresetNames[preset_] : "";
  Dumpsys(info, kTag) << "Preset: " << preset_ << ", " << name;
  Dumpsys(info, kTag) << "Parameters:";
  const auto deeper = info.Deeper();
  // Shows the value from the last PackParameters call, not started() itself.
  Dumpsys(deeper, kTag) << "Enable: " << block_.enable;
  Dumpsys(deeper, kTag) << "Band's level: "
                        << ::aidl::audio_internal::ToString(std::vector<int32_t>(
                               std::begin(block_.levels), std::end(block_.levels)));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
