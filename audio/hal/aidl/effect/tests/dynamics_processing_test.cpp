/*
 * Drives the dynamics processing effect through its AIDL settings and checks the bytes that reach
 * the simulated DSP. The fixture builds the effect by uuid, tests apply settings with SetSpecific,
 * and Sent destroys the effect so that its pending block goes out. An engine architecture has to
 * be set before band lists are accepted, because bands are checked against its band counts. At
 * then reads single fields from the captured frame.
 */
#include "audio/hal/aidl/effect/dynamics_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/utils/mixer/testing/mock_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Aidl = DynamicsProcessing::Aidl;
using Specific = Parameter::Specific;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Specific Dp(Aidl value) { return Specific::make<Specific::dynamicsProcessing>(std::move(value)); }

Aidl Architecture(int32_t pre_eq_bands, float duration_ms) {
  Aidl::EngineArchitecture arch;
  arch.preferredProcessingDurationMs = duration_ms;
  arch.preEqStage = {true, pre_eq_bands};
  arch.mbcStage = {true, 4};
  arch.limiterInUse = true;
  return Aidl::make<Aidl::engineArchitecture>(arch);
}

class DynamicsProcessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    effect_ = builder_.Build(DynamicsProcessing::GetDescriptor().common.id.uuid, tuning_, mixer_);
    ASSERT_NE(effect_, nullptr);
  }
  // Ends the effect; its processor sends what is pending on the way out.
  std::vector<std::vector<uint8_t>> Sent() {
    // The effect has to go before the commands are read, or a block still pending would be missing
    // from them. effect_ is null afterwards, so a test calls this last.
    effect_.reset();
    std::vector<std::vector<uint8_t>> frames;
    for (auto& command : UktDsp::Get().Commands()) {
      if (command.kind == UktCommand::Kind::kBulk) frames.push_back(command.bytes);
    }
    return frames;
  }
  template <typename T>
  static T At(const std::vector<uint8_t>& frame, size_t block_offset) {
    T value;
    // Skips the 8-byte header of parameter id and payload size, so offsets count from the start of
    // the block. An offset of -8 cancels this and reads the header itself.
    std::memcpy(&value, frame.data() + 8 + block_offset, sizeof(T));
    return value;
  }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer_;
  OffloadEffectBuilder builder_;
  std::unique_ptr<OffloadEffect> effect_;
};

TEST_F(DynamicsProcessingTest, BandListsAreCheckedWholeAgainstTheMirroredArchitecture) {
  const Aidl::EqBandConfig band3{0, 3, true, 1000, 6};
  // No architecture has been set yet, so even a well-formed band is refused.
  EXPECT_FALSE(effect_->SetSpecific(Dp(Aidl::make<Aidl::preEqBand>(std::vector{band3}))));
  ASSERT_TRUE(effect_->SetSpecific(Dp(Architecture(8, 5))));
  struct Row {
    const char* name;
    std::vector<Aidl::EqBandConfig> bands;
    bool accepted;
  };
  // Band 3 may not appear twice in one list even though its two entries are for channels 0 and 1.
  const Row rows[] = {
      {"channel 2", {{2, 0, true, 100, 1}}, false},
      {"band 32", {{0, 32, true, 100, 1}}, false},
      {"band 8 of 8", {{0, 8, true, 100, 1}}, false},
      {"band 3 twice", {band3, {1, 3, true, 100, 1}}, false},
      {"gain out of range", {{0, 1, true, 100, 201}}, false},
      {"bands 0 and 7", {{0, 0, true, 100, 1}, {1, 7, true, 100, -3}}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(effect_->SetSpecific(Dp(Aidl::make<Aidl::preEqBand>(row.bands))), row.accepted);
  }
  auto bands = effect_->GetSpecific(Parameter::Id::make<Parameter::Id::dynamicsProcessingTag>(
      Aidl::Id::make<Aidl::Id::commonTag>(Aidl::preEqBand)));
  ASSERT_TRUE(bands.has_value());
  const auto& all = bands->get<Specific::dynamicsProcessing>().get<Aidl::preEqBand>();
  // Two channels of 32 bands come back, indexed channel * 32 + band, whatever the architecture's
  // count of 8. Band 3 of channel 0 is still off because the list naming it twice was refused as a
  // whole, not applied up to the duplicate. Entry 39 is channel 1, band 7 from the accepted row.
  ASSERT_EQ(all.size(), 64u);
  EXPECT_FALSE(all[3].enable);
  EXPECT_TRUE(all[32 + 7].enable);
}

TEST_F(DynamicsProcessingTest, TheBlockIsByteExactAndClamped) {
  ASSERT_TRUE(effect_->SetSpecific(Dp(Architecture(0, kNaN))));
  Aidl::MbcBandConfig mbc{};
  mbc.channel = 1;
  mbc.band = 2;
  mbc.enable = true;
  mbc.attackTimeMs = kNaN;
  mbc.ratio = 2;
  mbc.expanderRatio = 1;
  ASSERT_TRUE(effect_->SetSpecific(Dp(Aidl::make<Aidl::mbcBand>(std::vector{mbc}))));
  Aidl::LimiterConfig limiter{1, true, -5, 1, 60, 10, -2, 0};
  EXPECT_FALSE(effect_->SetSpecific(Dp(Aidl::make<Aidl::limiter>(std::vector{limiter}))));
  limiter.linkGroup = 7;
  ASSERT_TRUE(effect_->SetSpecific(Dp(Aidl::make<Aidl::limiter>(std::vector{limiter}))));
  ASSERT_TRUE(effect_->SetSpecific(
      Dp(Aidl::make<Aidl::inputGain>(std::vector<Aidl::InputGain>{{1, -12.5f}}))));
  // An empty list is accepted but must leave the limiter just set alone: link group 7 is still
  // expected in the block below.
  EXPECT_TRUE(effect_->SetSpecific(Dp(Aidl::make<Aidl::limiter>(std::vector<Aidl::LimiterConfig>{}))));
  effect_->Start();

  const auto frames = Sent();
  ASSERT_EQ(frames.size(), 1u);
  const auto& frame = frames[0];
  ASSERT_EQ(frame.size(), 8u + 4536u);
  EXPECT_EQ(At<int32_t>(frame, -8 + 0), 23);    // parameter id
  EXPECT_EQ(At<int32_t>(frame, -8 + 4), 4536);  // payload size
  EXPECT_EQ(At<int32_t>(frame, 0), 1);          // enable
  EXPECT_EQ(At<float>(frame, 8), 10.0f);        // NaN duration packs 10
  EXPECT_EQ(At<int32_t>(frame, 16), 1);         // pre-EQ band count 0 packs 1
  EXPECT_EQ(At<float>(frame, 2288), -12.5f);    // channel 1 input gain
  // Channel 1 starts at 2288, its MBC bands 412 bytes further on, and a band takes 44 bytes, so
  // band 2 is at 2288 + 412 + 88 = 2788.
  const size_t mbc_band = 2288 + 412 + 2 * 44;
  EXPECT_EQ(At<int32_t>(frame, mbc_band), 1);
  EXPECT_EQ(At<float>(frame, mbc_band + 8), 3.0f);  // NaN attack packs 3
  EXPECT_EQ(At<float>(frame, mbc_band + 16), 2.0f);
  EXPECT_EQ(At<int32_t>(frame, 4504), 1);       // channel 1 limiter in use
  EXPECT_EQ(At<int32_t>(frame, 4504 + 4), 1);   // enable
  EXPECT_EQ(At<int32_t>(frame, 4504 + 8), 7);   // link group
  // Channel 0 starts at 40 and its limiter lies 2216 bytes in, the same distance as 4504 - 2288
  // for channel 1. Its limiter was not set here, so the ratio is a default.
  EXPECT_EQ(At<float>(frame, 40 + 2216 + 20), 10.0f);  // channel 0 limiter default ratio
}

TEST_F(DynamicsProcessingTest, AnEmptyListChangesNothingAndSendsNothing) {
  EXPECT_TRUE(effect_->SetSpecific(Dp(Aidl::make<Aidl::limiter>(std::vector<Aidl::LimiterConfig>{}))));
  EXPECT_FALSE(effect_->SetSpecific(Dp(Aidl::make<Aidl::vendor>())));
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
