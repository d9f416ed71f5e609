// The framework's effect-specific parameters, as the offloaded equaliser,
// bass boost, virtualizer and dynamics processing take them. Checks that
// every packed block stays within its clamps whatever was accepted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "audio/hal/aidl/effect/bass_boost.h"
#include "audio/hal/aidl/effect/dynamics_processing.h"
#include "audio/hal/aidl/effect/equalizer.h"

namespace {

namespace effect = vendor::zorbel::quenlith::audio::hal::effect;
namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using Specific = effect::Parameter::Specific;
using Dp = aidl_effect::DynamicsProcessing;

// Uses abort() and not assert(), so the checks also hold in builds with NDEBUG, and a failed one
// ends the process for the fuzzer to report.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Both ends are included. A NaN compares false with everything, so a NaN that reaches a packed
// block fails the check as well.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

// Builds an effect ready for SetSpecific(): the processor is handed over first, then Initialize()
// runs. The caller owns the result.
template <typename T>
std::unique_ptr<T> Make() {
  auto made = std::make_unique<T>();
  made->set_processor(std::make_unique<effect::NullProcessor>());
  made->Initialize();
  return made;
}

// Gives either a preset of any int32_t value or a list of zero to six band levels. Band indices
// run from -1 to 5 and may repeat, and levels span the whole int32_t range, far beyond the ±1500
// checked after packing.
Specific EqualizerParameter(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    return Specific::make<Specific::equalizer>(
        aidl_effect::Equalizer::make<aidl_effect::Equalizer::preset>(in.ConsumeIntegral<int32_t>()));
  }
  std::vector<aidl_effect::Equalizer::BandLevel> levels(in.ConsumeIntegralInRange(0, 6));
  for (auto& level : levels) {
    level = {in.ConsumeIntegralInRange(-1, 5), in.ConsumeIntegral<int32_t>()};
  }
  return Specific::make<Specific::equalizer>(
      aidl_effect::Equalizer::make<aidl_effect::Equalizer::bandLevels>(levels));
}

// Two of the four selector values give -300 to 300, which straddles the ±200 gain limit; one gives
// any finite float and one gives NaN. Once the input has run out the selector reads as 0, so the
// remaining fields become NaN.
float Float(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::nanf("");
    case 1: return in.ConsumeFloatingPoint<float>();
    default: return in.ConsumeFloatingPointInRange<float>(-300, 300);
  }
}

// The list length is drawn before the parameter kind, so the engine architecture case uses up
// input for it too. Moving that draw would change what existing corpus inputs decode to. A length
// of 0 gives an empty list.
Dp DynamicsParameter(FuzzedDataProvider& in) {
  const int count = in.ConsumeIntegralInRange(0, 4);
  auto channel = [&] { return in.ConsumeIntegralInRange(-1, 2); };
  // Reaches below zero and past 32, the largest band count CheckDynamicsBlock() accepts.
  auto band = [&] { return in.ConsumeIntegralInRange(-1, 33); };
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: {
      Dp::EngineArchitecture arch;
      arch.preferredProcessingDurationMs = Float(in);
      // Stage band counts from -1 to 40 fall on both sides of the 1 to 32 that the packed block
      // must hold.
      arch.preEqStage = {in.ConsumeBool(), in.ConsumeIntegralInRange(-1, 40)};
      arch.postEqStage = {in.ConsumeBool(), in.ConsumeIntegralInRange(-1, 40)};
      arch.mbcStage = {in.ConsumeBool(), in.ConsumeIntegralInRange(-1, 40)};
      arch.limiterInUse = in.ConsumeBool();
      return Dp::make<Dp::engineArchitecture>(arch);
    }
    case 1: {
      std::vector<Dp::ChannelConfig> configs(count);
      for (auto& config : configs) config = {channel(), in.ConsumeBool()};
      return Dp::make<Dp::preEq>(configs);
    }
    case 2: {
      std::vector<Dp::EqBandConfig> bands(count);
      for (auto& b : bands) b = {channel(), band(), in.ConsumeBool(), Float(in), Float(in)};
      return Dp::make<Dp::preEqBand>(bands);
    }
    case 3: {
      std::vector<Dp::MbcBandConfig> bands(count);
      for (auto& b : bands) {
        // Braced initialisers are evaluated left to right, so the fields take their input in a
        // fixed order and a saved input replays the same way. Arguments of a parenthesised call
        // would have no such order.
        b = {channel(), band(), in.ConsumeBool(), Float(in), Float(in), Float(in), Float(in),
             Float(in), Float(in), Float(in), Float(in), Float(in), Float(in)};
      }
      return Dp::make<Dp::mbcBand>(bands);
    }
    case 4: {
      std::vector<Dp::LimiterConfig> limiters(count);
      for (auto& l : limiters) {
        l = {channel(), in.ConsumeBool(), in.ConsumeIntegral<int32_t>(), Float(in), Float(in),
             Float(in), Float(in), Float(in)};
      }
      return Dp::make<Dp::limiter>(limiters);
    }
    default: {
      std::vector<Dp::InputGain> gains(count);
      for (auto& g : gains) g = {channel(), Float(in)};
      return Dp::make<Dp::inputGain>(gains);
    }
  }
}

// Limits for the packed state, whichever parameters were taken or refused before. An input gain of
// 300, for instance, may be refused or clamped, but the block must still hold a value from -200 to
// 200.
void CheckDynamicsBlock(const effect::dynamicsprocessing::Block& block) {
  const auto& a = block.architecture;
  Check(InRange(a.preferred_frame_duration_ms, 1, 10));
  // A count of 0 is out of range too, even for a stage that was configured as not in use.
  for (int32_t count : {a.pre_eq_band_count, a.mbc_band_count, a.post_eq_band_count}) {
    Check(count >= 1 && count <= 32);
  }
  for (const auto& channel : block.channels) {
    Check(InRange(channel.input_gain, -200, 200));
    for (const auto& b : channel.pre_eq_bands) {
      Check(InRange(b.cutoff_frequency, 0, 60000) && InRange(b.gain, -200, 200));
    }
    for (const auto& b : channel.mbc_bands) {
      // The cutoff limit here is 24000, not the 60000 of the pre-equaliser bands, so the two loops
      // can't share one bound.
      Check(InRange(b.cutoff_frequency, 0, 24000) && InRange(b.attach_time_ms, 0, 60000) &&
            InRange(b.ratio, 1, 50) && InRange(b.knee_width, 0, 100) &&
            InRange(b.expander_ratio, 1, 50));
    }
    // The link group has a lower bound only; its input is any int32_t.
    Check(channel.limiter.link_group >= -1 && InRange(channel.limiter.ratio, 1, 50));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto equalizer = Make<effect::Equalizer>();
  auto bass_boost = Make<effect::BassBoost>();
  auto dynamics = Make<effect::DynamicsProcessing>();
  // The three effects live through the whole input, so each parameter lands on the state left by
  // earlier ones. Picking the effect takes at least one byte, which guarantees that the loop ends.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        // The result is ignored because a refusal is a valid outcome; what counts is the state
        // packed at the end.
        equalizer->SetSpecific(EqualizerParameter(in));
        break;
      case 1:
        bass_boost->SetSpecific(Specific::make<Specific::bassBoost>(
            aidl_effect::BassBoost::make<aidl_effect::BassBoost::strengthPm>(
                in.ConsumeIntegral<int32_t>())));
        break;
      default:
        dynamics->SetSpecific(Specific::make<Specific::dynamicsProcessing>(DynamicsParameter(in)));
        break;
    }
  }
  // Packed once, after the last parameter. An empty input skips the loop, so the initial values
  // must satisfy the same limits. Each cast has to name the block type of the effect that packed
  // it.
  const auto* levels = static_cast<const effect::Equalizer::Block*>(equalizer->PackParameters());
  for (int32_t level : levels->levels) Check(level >= -1500 && level <= 1500);
  const auto* strength = static_cast<const effect::BassBoost::Block*>(bass_boost->PackParameters());
  Check(strength->strength >= 0 && strength->strength <= 1000);
  CheckDynamicsBlock(
      *static_cast<const effect::dynamicsprocessing::Block*>(dynamics->PackParameters()));
  return 0;
}
