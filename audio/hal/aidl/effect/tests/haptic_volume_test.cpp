/*
 * Checks how the haptic volume effect scales samples by running audio through its queues. The
 * builder is told a haptic session, and an effect opened on another session answers with silence.
 * Settings and queries travel as legacy parameter records inside vendor extensions, where
 * parameter 0 carries the gain as a float. After a start the first block ramps up from 0 and later
 * blocks use the gain flat, so a test of the steady gain has to process two blocks.
 */
#include "audio/hal/aidl/effect/haptic_volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/hal/aidl/effect/legacy_param.h"
#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/effect/testing/queue_client.h"
#include "audio/hal/aidl/utils/mixer/testing/mock_mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using Specific = Parameter::Specific;
using testing::QueueClient;

constexpr int32_t kHapticSession = 7;

Parameter::Common Common(int32_t session, AudioChannelLayout layout) {
  Parameter::Common common;
  common.session = session;
  common.input.base.sampleRate = 48000;
  common.input.base.channelMask = layout;
  common.input.frameCount = 64;
  common.output = common.input;
  return common;
}

AudioChannelLayout Stereo() {
  return AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO);
}

Specific GainRecord(int32_t parameter, std::vector<uint8_t> value) {
  return Specific::make<Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{
          MakeLegacyParam(0, parameter, value)});
}

Specific Gain(float gain) {
  std::vector<uint8_t> value(4);
  std::memcpy(value.data(), &gain, 4);
  return GainRecord(0, value);
}

// The haptic-volume effect as the offload library builds it, opened and
// started with `gain` on a session and layout, with a client on its queues.
class HapticVolumeTest : public ::testing::Test {
 protected:
  // The session id goes to the builder before Build, which passes it on to the next haptic volume
  // it makes. Common info comes next, then the queue descriptors, and the client is attached last
  // because it is built from them.
  void Open(int32_t session, AudioChannelLayout layout) {
    builder_.set_haptic_session_id(kHapticSession);
    effect_ = builder_.Build(HapticVolume::GetDescriptor().common.id.uuid, tuning_, mixer_);
    ASSERT_NE(effect_, nullptr);
    effect_->SetCommonInfo(Common(session, layout));
    QueueClient::IEffect::OpenEffectReturn ret;
    ASSERT_TRUE(effect_->FillQueueDescriptors(&ret));
    client_ = std::make_unique<QueueClient>(ret);
    ASSERT_TRUE(client_->valid());
  }

  std::vector<float> Process(const std::vector<float>& samples) {
    QueueClient::IEffect::Status status;
    auto out = client_->Process(samples, &status);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.fmqConsumed, static_cast<int32_t>(samples.size()));
    EXPECT_EQ(status.fmqProduced, static_cast<int32_t>(samples.size()));
    return out;
  }

  utils::ukt::UktTuningCommands tuning_;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer_;
  OffloadEffectBuilder builder_;
  std::unique_ptr<OffloadEffect> effect_;
  std::unique_ptr<QueueClient> client_;
};

TEST_F(HapticVolumeTest, RampsFromZeroToTheGainOverTheFirstBlock) {
  Open(kHapticSession, Stereo());
  ASSERT_TRUE(effect_->SetSpecific(Gain(0.5f)));
  ASSERT_TRUE(effect_->Start());
  const std::vector<float> ones(8, 1.f);
  // Eight stereo samples are 4 frames, and frame i is scaled by 0.5 * i / 4: 0, 0.125, 0.25,
  // 0.375. Both samples of a frame share one factor, and the full 0.5 is first reached in the next
  // block.
  EXPECT_EQ(Process(ones),
            (std::vector<float>{0, 0, 0.125f, 0.125f, 0.25f, 0.25f, 0.375f, 0.375f}));
  EXPECT_EQ(Process(ones), std::vector<float>(8, 0.5f));
  // A stop and a new start ramp from 0 again.
  ASSERT_TRUE(effect_->Stop());
  ASSERT_TRUE(effect_->Start());
  // The gain of 0.5 survives the stop; it is the ramp that restarts. With 2 frames the factors are
  // 0 and 0.25, which turn samples of 2 into 0 and 0.5.
  EXPECT_EQ(Process({2, 2, 2, 2}), (std::vector<float>{0, 0, 0.5f, 0.5f}));
}

TEST_F(HapticVolumeTest, OtherSessionsGetSilenceOfTheSameLength) {
  Open(kHapticSession + 1, Stereo());
  ASSERT_TRUE(effect_->SetSpecific(Gain(1.f)));
  ASSERT_TRUE(effect_->Start());
  EXPECT_EQ(Process({0.3f, -0.2f, 0.1f}), std::vector<float>(3, 0.f));
}

TEST_F(HapticVolumeTest, WithoutChannelsTheFirstBlockPassesAndTheGainJumps) {
  // An empty layout gives no channel count, so there are no frames to ramp over and the first
  // block goes through untouched.
  Open(kHapticSession, AudioChannelLayout{});
  ASSERT_TRUE(effect_->SetSpecific(Gain(0.5f)));
  ASSERT_TRUE(effect_->Start());
  EXPECT_EQ(Process({1, 1, 1}), std::vector<float>(3, 1.f));
  EXPECT_EQ(Process({1, 1, 1}), std::vector<float>(3, 0.5f));
}

TEST_F(HapticVolumeTest, SamplesAfterTheLastWholeFrameStayUnscaledDuringARamp) {
  Open(kHapticSession, Stereo());
  ASSERT_TRUE(effect_->SetSpecific(Gain(1.f)));
  ASSERT_TRUE(effect_->Start());
  // Five samples hold two stereo frames, ramped with 0 / 2 and 1 / 2. The fifth belongs to no
  // whole frame and comes out as 1.
  EXPECT_EQ(Process({1, 1, 1, 1, 1}), (std::vector<float>{0, 0, 0.5f, 0.5f, 1}));
}

TEST_F(HapticVolumeTest, SettingsAndQueries) {
  Open(kHapticSession, Stereo());
  const auto* block = static_cast<const HapticVolume::Block*>(effect_->PackParameters());
  // Parameter 1 is ignored; short records and other members are refused.
  EXPECT_TRUE(effect_->SetSpecific(GainRecord(1, {1, 2, 3, 4})));
  EXPECT_EQ(block->gain, 0.f);
  EXPECT_FALSE(effect_->SetSpecific(GainRecord(0, {1, 2})));
  EXPECT_FALSE(effect_->SetSpecific(Specific::make<Specific::vendorEffect>()));
  EXPECT_FALSE(effect_->SetSpecific(Specific::make<Specific::equalizer>()));
  // A record whose declared value is longer than its bytes.
  auto record = MakeLegacyParam(0, 0, {0, 0, 0, 0});
  // Byte 8 is the low byte of the declared value size, so the record now claims 8 bytes while
  // carrying 4.
  record[8] = 8;
  EXPECT_FALSE(effect_->SetSpecific(Specific::make<Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{record})));
  EXPECT_TRUE(effect_->SetSpecific(Gain(0.25f)));
  EXPECT_EQ(static_cast<const HapticVolume::Block*>(effect_->PackParameters())->gain, 0.25f);

  // A readable parameter number is answered even when its value cannot be queried: the record
  // carries status -22 and no value. The 1-byte query further down is too short for the 4-byte
  // number and gets no answer.
  auto answer = effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
      ::aidl::android::hardware::audio::effect::VendorExtension{{0, 0, 0, 0}}));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->get<Specific::vendorEffect>().extension,
            MakeLegacyParam(-22, 0, {}));
  EXPECT_FALSE(effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
                                        ::aidl::android::hardware::audio::effect::VendorExtension{{0}}))
                   .has_value());

  EXPECT_TRUE(effect_->SetVolumeStereo({0.2f, 0.3f}));
  EXPECT_EQ(effect_->volume_stereo(), (Parameter::VolumeStereo{1.f, 1.f}));
}

TEST(OffloadEffectBuilderTest, HapticSessionGoesToOneBuildAndTheDescriptorIsListed) {
  utils::ukt::UktTuningCommands tuning;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer;
  OffloadEffectBuilder builder;
  const auto descriptors = builder.GetDescriptors();
  ASSERT_EQ(descriptors.size(), 9u);
  EXPECT_EQ(descriptors.back(), HapticVolume::GetDescriptor());
  EXPECT_EQ(ToString(descriptors.back().common.id.uuid), "54c4387b-e8b0-4ba2-84d3-04cd4b3a94aa");
  EXPECT_EQ(ToString(descriptors.back().common.id.type), "7cf06109-e7fa-47d9-b3f4-5e422842dea3");

  // The session reaches the first haptic volume only: the second processes
  // session -1, so session 5 gets silence from it.
  builder.set_haptic_session_id(5);
  for (float expected : {1.f, 0.f}) {
    SCOPED_TRACE(expected);
    auto effect = builder.Build(HapticVolume::GetDescriptor().common.id.uuid, tuning, mixer);
    ASSERT_NE(effect, nullptr);
    effect->SetCommonInfo(Common(5, Stereo()));
    QueueClient::IEffect::OpenEffectReturn ret;
    ASSERT_TRUE(effect->FillQueueDescriptors(&ret));
    QueueClient client(ret);
    ASSERT_TRUE(effect->SetSpecific(Gain(1.f)));
    ASSERT_TRUE(effect->Start());
    QueueClient::IEffect::Status status;
    // The first block is the ramp: its single frame is scaled by 0 / 1 and comes out silent
    // whatever the session. It is thrown away so that the second block shows the steady gain or
    // the silence.
    client.Process({1, 1}, &status);
    EXPECT_EQ(client.Process({1, 1}, &status), std::vector<float>(2, expected));
  }
  // The first build took the id and left -1 behind, which is what the second effect received.
  EXPECT_EQ(builder.haptic_session_id(), -1);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
