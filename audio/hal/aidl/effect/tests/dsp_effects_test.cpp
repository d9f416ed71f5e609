/*
 * Checks the DSP-backed effects from the outside: each test builds an effect through the builder,
 * drives it with parameters, devices and start or stop, and compares its answers or the bulk
 * commands recorded by a simulated DSP. Pending data goes out when an effect is destroyed, so
 * tests that inspect the commands reset the effect first and call SentBlocks afterwards. The
 * recorder is reached through UktDsp::Get() rather than the fixture, so a test with several rounds
 * has to clear it between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/hal/aidl/effect/bass_boost.h"
#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/effect/pre_processing.h"
#include "audio/hal/aidl/utils/mixer/testing/mock_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using ::aidl::android::media::audio::common::AudioDeviceType;
using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Specific = Parameter::Specific;

// Returns the payload of each recorded bulk command as 32-bit words, in the order sent, skipping
// other kinds. Bytes beyond a multiple of four are dropped: 10 bytes give 2 words. In the blocks
// expected below, the second word is the byte count of what follows it, such as 24 for six words.
std::vector<std::vector<int32_t>> SentBlocks() {
  std::vector<std::vector<int32_t>> blocks;
  for (auto& command : UktDsp::Get().Commands()) {
    if (command.kind != UktCommand::Kind::kBulk) continue;
    std::vector<int32_t> words(command.bytes.size() / 4);
    std::memcpy(words.data(), command.bytes.data(), words.size() * 4);
    blocks.push_back(words);
  }
  return blocks;
}

Specific Preset(int32_t preset) {
  return Specific::make<Specific::equalizer>(
      aidl_effect::Equalizer::make<aidl_effect::Equalizer::preset>(preset));
}
Specific BandLevels(std::vector<aidl_effect::Equalizer::BandLevel> levels) {
  return Specific::make<Specific::equalizer>(
      aidl_effect::Equalizer::make<aidl_effect::Equalizer::bandLevels>(std::move(levels)));
}
Specific Strength(int32_t strength) {
  return Specific::make<Specific::bassBoost>(
      aidl_effect::BassBoost::make<aidl_effect::BassBoost::strengthPm>(strength));
}
// Builds the query for one equalizer field; the tag chooses which field GetSpecific answers with.
Parameter::Id EqualizerId(aidl_effect::EqualizerTag tag) {
  return Parameter::Id::make<Parameter::Id::equalizerTag>(
      aidl_effect::Equalizer::Id::make<aidl_effect::Equalizer::Id::commonTag>(tag));
}

// Effects are locals of the test bodies, so they are destroyed, and send their last data, while
// tuning_ and mixer_ still exist. Those members have to outlive any effect built from them.
class DspEffectsTest : public ::testing::Test {
 protected:
  // The processor sends what is pending when it ends, so destroying the
  // effect shows what the DSP would have received.
  std::unique_ptr<OffloadEffect> Build(const Descriptor& descriptor) {
    return builder_.Build(descriptor.common.id.uuid, tuning_, mixer_);
  }

  // Declared first, so it is set up before the other members and torn down after them.
  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer_;
  OffloadEffectBuilder builder_;
};

// Preset 0 has to count as a change even when it is the first thing set. Start is not called, and
// the third word is 0; the band test below does call it and expects 1 there. The last five words
// are the preset's band levels.
TEST_F(DspEffectsTest, PresetZeroRightAfterInitializeReachesTheDsp) {
  auto effect = Build(Equalizer::GetDescriptor());
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->SetSpecific(Preset(0)));
  effect.reset();
  EXPECT_EQ(SentBlocks(), (std::vector<std::vector<int32_t>>{{18, 24, 0, 300, 0, 0, 0, 300}}));
}

TEST_F(DspEffectsTest, EqualizerBandLevelsAndPresets) {
  auto effect = Build(Equalizer::GetDescriptor());
  ASSERT_NE(effect, nullptr);
  // Refused input must leave nothing behind: bands 2 and 3 are still 0 in the block checked at the
  // end, not 1.
  EXPECT_FALSE(effect->SetSpecific(BandLevels({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}})));
  // Bands are numbered 0 to 4, so 5 is out of range.
  EXPECT_FALSE(effect->SetSpecific(BandLevels({{5, 100}})));
  EXPECT_FALSE(effect->SetSpecific(Preset(10)));
  EXPECT_FALSE(effect->SetSpecific(Preset(-1)));
  // Covers three rules at once: 2000 is limited to 1500, the second entry for band 1 replaces the
  // first, and unnamed bands keep their 0. The levels become 1500, 200, 0, 0, -100.
  EXPECT_TRUE(effect->SetSpecific(BandLevels({{0, 2000}, {1, 100}, {1, 200}, {4, -100}})));
  auto preset = effect->GetSpecific(EqualizerId(aidl_effect::EqualizerTag::preset));
  ASSERT_TRUE(preset.has_value());
  // Custom levels are reported as preset 10, a number that SetSpecific itself refuses above.
  EXPECT_EQ(preset->get<Specific::equalizer>().get<aidl_effect::Equalizer::preset>(), 10);
  EXPECT_TRUE(effect->Start());
  effect.reset();
  EXPECT_EQ(SentBlocks(), (std::vector<std::vector<int32_t>>{{18, 24, 1, 1500, 200, 0, 0, -100}}));
}

// The speaker row expects no command at all, not a command that switches the effect off. The
// headphone row expects one block with two words, 8 bytes, after its header.
TEST_F(DspEffectsTest, BassBoostIsOffOnTheBuiltInSpeaker) {
  struct Row {
    AudioDeviceDescription device;
    std::vector<std::vector<int32_t>> sent;
  };
  const Row rows[] = {
      {{AudioDeviceType::OUT_SPEAKER, ""}, {}},
      {{AudioDeviceType::OUT_HEADPHONE, AudioDeviceDescription::CONNECTION_ANALOG},
       {{19, 8, 1, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.device.toString());
    // Without this the second row would also see whatever the first one recorded.
    UktDsp::Get().ClearCommands();
    auto effect = Build(BassBoost::GetDescriptor());
    ASSERT_NE(effect, nullptr);
    effect->SetDevices({row.device});
    effect->Start();
    effect.reset();
    EXPECT_EQ(SentBlocks(), row.sent);
  }
}

// Both ends of the per-mille range are probed from outside with -1 and 1001, and 1000 itself is
// accepted. The last call passes an equalizer parameter, which a bass boost must refuse.
TEST_F(DspEffectsTest, StrengthRange) {
  auto effect = Build(BassBoost::GetDescriptor());
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->SetSpecific(Strength(1000)));
  EXPECT_FALSE(effect->SetSpecific(Strength(1001)));
  EXPECT_FALSE(effect->SetSpecific(Strength(-1)));
  EXPECT_FALSE(effect->SetSpecific(Preset(1)));
}

TEST_F(DspEffectsTest, VirtualizerSpeakerAngles) {
  using AidlVirtualizer = aidl_effect::Virtualizer;
  using Layout = ::aidl::android::media::audio::common::AudioChannelLayout;
  const AudioDeviceDescription a2dp{AudioDeviceType::OUT_HEADPHONE,
                                    AudioDeviceDescription::CONNECTION_BT_A2DP};
  struct Row {
    Layout layout;
    AudioDeviceDescription device;
    size_t angles;  // 0: no answer
  };
  // An answer holds one angle per channel for mono and stereo layouts, whichever kind of mask
  // describes them. Three channels, no layout, or stereo on the speaker give no answer. The index
  // mask 0x80000003 has three bits set but is expected to count as two channels.
  const Row rows[] = {
      {Layout::make<Layout::layoutMask>(Layout::LAYOUT_MONO), a2dp, 1},
      {Layout::make<Layout::layoutMask>(Layout::LAYOUT_STEREO), a2dp, 2},
      {Layout::make<Layout::indexMask>(static_cast<int32_t>(0x80000003u)), a2dp, 2},
      {Layout::make<Layout::voiceMask>(1), a2dp, 1},
      {Layout::make<Layout::layoutMask>(Layout::LAYOUT_TRI), a2dp, 0},
      {Layout::make<Layout::none>(0), a2dp, 0},
      {Layout::make<Layout::layoutMask>(Layout::LAYOUT_STEREO),
       {AudioDeviceType::OUT_SPEAKER, ""}, 0},
  };
  auto effect = Build(Virtualizer::GetDescriptor());
  ASSERT_NE(effect, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.layout.toString() + " " + row.device.toString());
    const auto answer = effect->GetSpecific(Parameter::Id::make<Parameter::Id::virtualizerTag>(
        AidlVirtualizer::Id::make<AidlVirtualizer::Id::speakerAnglesPayload>(
            AidlVirtualizer::SpeakerAnglesPayload{row.layout, row.device})));
    // A mismatch ends the test here, and the continue skips rows without an answer, so the
    // optional is not read while empty.
    ASSERT_EQ(answer.has_value(), row.angles != 0);
    if (!answer.has_value()) continue;
    EXPECT_EQ(answer->get<Specific::virtualizer>().get<AidlVirtualizer::speakerAngles>().size(),
              row.angles);
  }
}

// The first string has four groups instead of five. It parses to a default AudioUuid, for which
// the builder has no effect, while a complete one survives the round trip through ToString.
TEST_F(DspEffectsTest, BuilderAndUuids) {
  EXPECT_EQ(builder_.Build(UuidFromString("50deaa30-4a83-4b1f-dec6d605ede0"), tuning_, mixer_), nullptr);
  EXPECT_EQ(UuidFromString("50deaa30-4a83-4b1f-dec6d605ede0"), AudioUuid{});
  const auto uuid = UuidFromString("50deaa30-4a83-4b1f-bfe3-dec6d605ede0");
  EXPECT_EQ(ToString(uuid), "50deaa30-4a83-4b1f-bfe3-dec6d605ede0");
  const auto descriptors = builder_.GetDescriptors();
  // Fatal on purpose, since the next lines index element 0.
  ASSERT_FALSE(descriptors.empty());
  EXPECT_EQ(descriptors[0].common.id.uuid, uuid);
  EXPECT_EQ(descriptors[0].common.id.type, Descriptor::EFFECT_TYPE_UUID_EQUALIZER);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

// Echo cancellation and noise suppression answer queries with fixed values but take no settings:
// even a delay of 0 is refused, and the delay reads as 10. An equalizer query sent to the noise
// suppressor gets no answer.
TEST_F(DspEffectsTest, PreProcessingAcceptsNothingAndSendsNothing) {
  using AidlAec = aidl_effect::AcousticEchoCanceler;
  using AidlNs = aidl_effect::NoiseSuppression;
  auto aec = Build(AcousticEchoCanceler::GetDescriptor());
  auto ns = Build(NoiseSuppression::GetDescriptor());
  ASSERT_NE(aec, nullptr);
  ASSERT_NE(ns, nullptr);
  EXPECT_FALSE(aec->SetSpecific(Specific::make<Specific::acousticEchoCanceler>(
      AidlAec::make<AidlAec::echoDelayUs>(0))));
  auto delay = aec->GetSpecific(Parameter::Id::make<Parameter::Id::acousticEchoCancelerTag>(
      AidlAec::Id::make<AidlAec::Id::commonTag>(AidlAec::echoDelayUs)));
  ASSERT_TRUE(delay.has_value());
  EXPECT_EQ(delay->get<Specific::acousticEchoCanceler>().get<AidlAec::echoDelayUs>(), 10);
  auto level = ns->GetSpecific(Parameter::Id::make<Parameter::Id::noiseSuppressionTag>(
      AidlNs::Id::make<AidlNs::Id::commonTag>(AidlNs::level)));
  ASSERT_TRUE(level.has_value());
  EXPECT_EQ(level->get<Specific::noiseSuppression>().get<AidlNs::level>(), AidlNs::Level::VERY_HIGH);
  EXPECT_FALSE(ns->GetSpecific(EqualizerId(aidl_effect::EqualizerTag::preset)).has_value());
  // Walks both effects through start, a device change and stop, so the final check covers these
  // calls as well as the refused parameter.
  for (auto* effect : {aec.get(), ns.get()}) {
    EXPECT_TRUE(effect->Start());
    effect->SetDevices({{AudioDeviceType::OUT_SPEAKER, ""}});
    EXPECT_TRUE(effect->Stop());
  }
  // Destruction comes before the check because that is when pending data would be sent.
  aec.reset();
  ns.reset();
  EXPECT_TRUE(SentBlocks().empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
