/*
 * Tests the spatializer effect along its two output paths and the state that selects its
 * processing. With 5.1 output, samples are copied through while configuration files go to the
 * simulated DSP and head poses to a fifo; with stereo output, the effect itself renders binaurally
 * or downmixes. Devices and track channel masks decide the mode and whether to spatialize, and
 * Block exposes the resulting parameters. Audio tests call Open, then Start, then Process, since
 * the client is built from the queue descriptors Open obtains. Rendered audio is compared with a
 * second renderer driven in step with the effect.
 */
#include "audio/hal/aidl/effect/spatializer.h"

#include <android-base/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/hal/aidl/binaural/binaural_processor.h"
#include "audio/hal/aidl/effect/legacy_param.h"
#include "audio/hal/aidl/effect/offload_effect_builder.h"
#include "audio/hal/aidl/effect/testing/queue_client.h"
#include "audio/hal/aidl/utils/mixer/testing/mock_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceType;
using platform::sim::UktCommand;
using platform::sim::UktDsp;
using testing::QueueClient;
using Specific = Parameter::Specific;
using D = AudioDeviceDescription;
using DspMode = audio::tuner::DspMode;

constexpr int kFrames = 480;

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  // data() of an empty vector may be null, which memcpy must not be given even for 0 bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

Specific Record(int32_t parameter, std::vector<uint8_t> value) {
  return Specific::make<Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{
          MakeLegacyParam(0, parameter, value)});
}
Specific TrackMasks(std::vector<uint32_t> masks) { return Record(12, Bytes(masks)); }
// Parameter 6 takes six floats. The first three are left at 0 and the last three are a rotation
// vector: its direction is the axis, its length the angle in radians.
Specific HeadPose(float rx, float ry, float rz) {
  return Record(6, Bytes(std::vector<float>{0, 0, 0, rx, ry, rz}));
}

// Input is 5.1 whatever the argument. The output layout picks the path: 5.1 for offload, stereo
// for rendering in the effect.
Parameter::Common Common(int output_layout, int64_t frames = kFrames) {
  Parameter::Common common;
  common.input.base.sampleRate = 48000;
  common.input.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_5POINT1);
  common.input.frameCount = frames;
  common.output = common.input;
  common.output.base.channelMask = AudioChannelLayout::make<AudioChannelLayout::layoutMask>(output_layout);
  return common;
}

// Six channels, a different tone on each.
std::vector<float> SixChannels(int frames, int offset) {
  std::vector<float> samples(6 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 6; ++c) {
      // offset is counted in frames, so consecutive blocks with offsets 0, 480 and 960 continue
      // each tone without a jump in phase.
      samples[6 * i + c] = 0.2f * std::sin(0.01f * (c + 1) * static_cast<float>(i + offset));
    }
  }
  return samples;
}

// The configuration files sent to the spatializer node, by content.
std::vector<std::string> SentConfigs() {
  std::vector<std::string> sent;
  for (const auto& command : UktDsp::Get().Commands()) {
    if (command.kind == UktCommand::Kind::kBulk &&
        command.address == platform::sim::UktAddress{22, 27, 0}) {
      sent.emplace_back(command.bytes.begin(), command.bytes.end());
    }
  }
  return sent;
}

class SpatializerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No real-time scheduling for the test's effect threads.
    android::base::SetProperty("audio.spatializer.priority", "0");
    for (const char* name : {"base", "mode_2_ch", "mode_6_ch", "mode_xaural"}) {
      // Each file holds its own name, so the bytes of a captured command tell which file was sent.
      root_.WriteFile(std::string("/vendor/etc/spatializer/") + name, name);
    }
    UktDsp::Get().ClearCommands();
    effect_ = builder_.Build(Spatializer::GetDescriptor().common.id.uuid, tuning_, mixer_);
    ASSERT_NE(effect_, nullptr);
  }

  void Open(const Parameter::Common& common) {
    effect_->SetCommonInfo(common);
    QueueClient::IEffect::OpenEffectReturn ret;
    ASSERT_TRUE(effect_->FillQueueDescriptors(&ret));
    client_ = std::make_unique<QueueClient>(ret);
    ASSERT_TRUE(client_->valid());
  }
  std::vector<float> Process(const std::vector<float>& samples, int produced_per_frame) {
    QueueClient::IEffect::Status status;
    auto out = client_->Process(samples, &status);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.fmqConsumed, static_cast<int32_t>(samples.size()));
    // Input is taken as six channels, so a stereo rendering of 480 frames consumes 2880 samples
    // and produces 960. A test with another input layout has to use client_ directly.
    EXPECT_EQ(status.fmqProduced, static_cast<int32_t>(samples.size() / 6 * produced_per_frame));
    return out;
  }
  const SpatializerParameter& Block() {
    return *static_cast<const SpatializerParameter*>(effect_->PackParameters());
  }
  Spatializer& spatializer() { return static_cast<Spatializer&>(*effect_); }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands tuning_;
  ::testing::NiceMock<utils::mixer::testing::MockMixer> mixer_;
  OffloadEffectBuilder builder_;
  std::unique_ptr<OffloadEffect> effect_;
  std::unique_ptr<QueueClient> client_;
};

TEST_F(SpatializerTest, DeviceSelectionModeAndPreset) {
  const D speaker{AudioDeviceType::OUT_SPEAKER, ""};
  const D usb_headset{AudioDeviceType::OUT_HEADSET, D::CONNECTION_USB};
  const D a2dp_headphone{AudioDeviceType::OUT_HEADPHONE, D::CONNECTION_BT_A2DP};
  const D hdmi{AudioDeviceType::OUT_DEVICE, D::CONNECTION_HDMI};
  // A speaker is selected over a USB headset even when listed second, and 0x3F, with six channels,
  // asks for spatialization where stereo 0x3 does not. HDMI and an empty device list are not
  // spatialized even with 0x3F. Transaural gives preset 1; binaural gives preset 0 when
  // spatializing and 2 otherwise.
  struct Case {
    std::vector<D> devices;
    std::vector<uint32_t> masks;
    D selected;
    SpatializationMode mode;
    int32_t should_spatialize;
    sonm::BinauralPresetID preset;
  } cases[] = {
      {{usb_headset, speaker}, {0x3F}, speaker, SpatializationMode::kTransaural, 1, sonm::kBinauralPreset1},
      {{usb_headset, speaker}, {0x3}, speaker, SpatializationMode::kTransaural, 0, sonm::kBinauralPreset1},
      {{a2dp_headphone}, {0x3, 0x3F}, a2dp_headphone, SpatializationMode::kBinaural, 1, sonm::kBinauralPreset0},
      {{a2dp_headphone}, {0x3}, a2dp_headphone, SpatializationMode::kBinaural, 0, sonm::kBinauralPreset2},
      {{usb_headset}, {0x3F}, usb_headset, SpatializationMode::kBinaural, 1, sonm::kBinauralPreset0},
      {{hdmi}, {0x3F}, hdmi, SpatializationMode::kTransaural, 0, sonm::kBinauralPreset1},
      {{}, {0x3F}, D{AudioDeviceType::NONE, ""}, SpatializationMode::kTransaural, 0, sonm::kBinauralPreset1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::aidl::audio_internal::ToString(c.devices));
    ASSERT_TRUE(effect_->SetSpecific(TrackMasks(c.masks)));
    effect_->SetDevices(c.devices);
    const SpatializerParameter block = Block();
    EXPECT_EQ(spatializer().selected_device(), c.selected);
    EXPECT_EQ(block.mode, static_cast<int32_t>(c.mode));
    EXPECT_EQ(block.should_spatialize, c.should_spatialize);
    EXPECT_EQ(SpatializerProcessor::PresetFor(block), c.preset);
  }
}

TEST_F(SpatializerTest, TrackChannelMasks) {
  // The result is the largest channel count among the masks. The top two bits give the kind of
  // mask: 0x800000FF has 10 there and 8 index bits, 0x3F has 00 and 6 position bits, and
  // 0x40000003 has 01 and counts as 0.
  struct Case {
    std::vector<uint32_t> masks;
    int32_t max_channels;
  } cases[] = {
      {{0x3, 0x3F}, 6},
      {{0x800000FF}, 8},       // index mask, 8 channels
      {{0x40000003}, 0},       // neither kind
      {{0x3, 0x0C000000}, 2},  // bits outside the position mask do not count
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.masks.size());
    ASSERT_TRUE(effect_->SetSpecific(TrackMasks(c.masks)));
    EXPECT_EQ(Block().max_track_channels, c.max_channels);
  }
  // The answer holds as many masks as fit its 64 bytes.
  std::vector<uint32_t> many(20, 0x3);
  ASSERT_TRUE(effect_->SetSpecific(TrackMasks(many)));
  auto answer = effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
      ::aidl::android::hardware::audio::effect::VendorExtension{Bytes(std::vector<int32_t>{12})}));
  ASSERT_TRUE(answer.has_value());
  // Three 4-byte header fields and the 4-byte parameter number use 16 of the 64 bytes, leaving 48
  // for 12 of the 20 masks. The rest are dropped while the status stays 0.
  EXPECT_EQ(answer->get<Specific::vendorEffect>().extension,
            MakeLegacyParam(0, 12, Bytes(std::vector<uint32_t>(12, 0x3))));
}

TEST_F(SpatializerTest, SettingsAreCheckedAgainstTheirRecords) {
  // Values of the wrong size are refused: parameter 1 without its byte, 6 with three floats
  // instead of six, 8 with two bytes. A number the effect does not use, such as 99, is still
  // accepted.
  struct Case {
    Specific specific;
    bool accepted;
  } cases[] = {
      {Record(1, {1}), true},
      {Record(1, {}), false},
      {Record(3, {2}), true},
      {Record(6, Bytes(std::vector<float>{0, 0, 0})), false},
      {Record(7, Bytes(std::vector<float>{90})), true},
      {Record(8, {1, 2}), false},
      {Record(9, {1}), true},
      {Record(99, {}), true},
      {Specific::make<Specific::vendorEffect>(), false},
      {Specific::make<Specific::equalizer>(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.specific.toString());
    EXPECT_EQ(effect_->SetSpecific(c.specific), c.accepted);
  }
  // A record declaring more value than it carries.
  auto record = MakeLegacyParam(0, 1, {1});
  // Byte 8 is the low byte of the value size, so the record claims 200 bytes but holds 1.
  record[8] = 200;
  EXPECT_FALSE(effect_->SetSpecific(Specific::make<Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{record})));
  const SpatializerParameter block = Block();
  EXPECT_EQ(block.level, 1);
  EXPECT_EQ(block.head_tracking_mode, 2);
  EXPECT_EQ(block.display_orientation, 90.f);
  EXPECT_EQ(block.folded, 1);
}

TEST_F(SpatializerTest, Queries) {
  // Lists start with their count: parameter 4 answers 2 and two masks, 13 answers 1 and 0x3F, and
  // 5 answers one mode, 0, in single bytes. Parameter 3 can be set but not read, so its answer has
  // status -22 and no value.
  struct Case {
    int32_t parameter;
    int32_t status;
    std::vector<uint8_t> value;
  } cases[] = {
      {0, 0, {2, 0, 1}},
      {1, 0, {0}},
      {2, 0, {1}},
      {4, 0, Bytes(std::vector<uint32_t>{2, 0x3, 0x3F})},
      {5, 0, {1, 0}},
      {13, 0, Bytes(std::vector<uint32_t>{1, 0x3F})},
      {3, -22, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    auto answer = effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
        ::aidl::android::hardware::audio::effect::VendorExtension{
            Bytes(std::vector<int32_t>{c.parameter})}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->get<Specific::vendorEffect>().extension,
              MakeLegacyParam(c.status, c.parameter, c.value));
  }
  // The speaker may be spatialized too when the property says so.
  android::base::SetProperty(Spatializer::kSpeakerProperty, "true");
  auto modes = effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
      ::aidl::android::hardware::audio::effect::VendorExtension{Bytes(std::vector<int32_t>{5})}));
  // Reset before the assertions, because a failing ASSERT leaves the test at once and would keep
  // the property set for later tests.
  android::base::SetProperty(Spatializer::kSpeakerProperty, "");
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->get<Specific::vendorEffect>().extension, MakeLegacyParam(0, 5, {2, 0, 1}));
  EXPECT_FALSE(effect_->GetSpecific(Parameter::Id::make<Parameter::Id::vendorEffectTag>(
      ::aidl::android::hardware::audio::effect::VendorExtension{{1}})));
  EXPECT_FALSE(effect_->GetSpecific(Parameter::Id::make<Parameter::Id::commonTag>()));
}

// The quaternion is ordered w, x, y, z: w is cos(angle / 2) and the rest is the unit axis times
// sin(angle / 2), where angle is the vector's length. Half a turn about z gives {0, 0, 0, 1}. The
// zero vector has no axis and must still give the identity, while 0.001 checks that a small angle
// is not rounded to it, as sin(0.0005) is about 0.0005.
TEST(SpatializerQuaternionTest, RotationVectors) {
  struct Case {
    float r[3];
    float q[4];
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0, 0}},
      {{0, 0, std::numbers::pi_v<float>}, {0, 0, 0, 1}},
      {{std::numbers::pi_v<float> / 2, 0, 0}, {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}},
      {{0.001f, 0, 0}, {1, 0.0005f, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r[0] + 10 * c.r[2]);
    const auto q = RotationVectorToQuaternion(c.r[0], c.r[1], c.r[2]);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-6) << i;
  }
}

TEST_F(SpatializerTest, OffloadCopiesSendsConfigsWhileRoutedAndWritesHeadPoses) {
  const std::string fifo = root_.HostPath(SpatializerProcessor::kHeadPosePath);
  root_.MakeDir("/dev");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // O_NONBLOCK lets the read end open while nothing writes yet; a plain open would wait here for a
  // writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  // As the offload library tells a new effect, before the framework opens it.
  effect_->OnUseCaseStatusChanged(Spatializer::kOffloadPlaybackUseCase, true);
  effect_->OnDspModeChanged(DspMode::kAmbient);
  // The use case and DSP mode are remembered, but no file goes out until the effect is opened.
  EXPECT_TRUE(SentConfigs().empty());
  Open(Common(AudioChannelLayout::LAYOUT_5POINT1));
  EXPECT_EQ(SentConfigs(), (std::vector<std::string>{"base", "mode_6_ch"}));

  effect_->SetDevices({{AudioDeviceType::OUT_HEADPHONE, D::CONNECTION_BT_A2DP}});
  ASSERT_TRUE(effect_->SetSpecific(TrackMasks({0x3F})));
  ASSERT_TRUE(effect_->Start());
  const auto input = SixChannels(kFrames, 0);
  // With 5.1 output the samples come back unchanged even though the 0x3F track asks for
  // spatialization: on this path the effect does not render.
  EXPECT_EQ(Process(input, 6), input);

  // Losing the DSP mode forgets what was sent.
  effect_->OnDspModeChanged(DspMode::kTelephony);
  effect_->OnDspModeChanged(DspMode::kAmbient);
  effect_->OnUseCaseStatusChanged("compress-offload-playback", true);
  // Returning to ambient sends both files again, and the use case report after it adds nothing, so
  // there are four entries and not six.
  EXPECT_EQ(SentConfigs(),
            (std::vector<std::string>{"base", "mode_6_ch", "base", "mode_6_ch"}));
  // Stereo tracks only: the two-channel mode file follows.
  ASSERT_TRUE(effect_->SetSpecific(TrackMasks({0x3})));
  EXPECT_EQ(SentConfigs().back(), "mode_2_ch");

  ASSERT_TRUE(effect_->SetSpecific(HeadPose(0, 0, std::numbers::pi_v<float>)));
  ASSERT_TRUE(effect_->SetSpecific(HeadPose(0, 0, std::numbers::pi_v<float>)));  // unchanged
  uint8_t record[40];
  // A record is 20 bytes: a 4-byte magic and four floats. The read asks for 40, so a second record
  // for the repeated pose would show up as a longer read.
  ASSERT_EQ(read(reader, record, sizeof(record)), 20);
  uint32_t magic;
  float q[4];
  std::memcpy(&magic, record, 4);
  std::memcpy(q, record + 4, 16);
  EXPECT_EQ(magic, SpatializerProcessor::kHeadPoseMagic);
  EXPECT_NEAR(q[0], 0, 1e-6);
  EXPECT_NEAR(q[3], 1, 1e-6);
  EXPECT_TRUE(effect_->Stop());
  close(reader);
}

TEST_F(SpatializerTest, ConfigsWaitForTheRouteAndRefuseLargeFiles) {
  Open(Common(AudioChannelLayout::LAYOUT_5POINT1));
  effect_->OnDspModeChanged(DspMode::kRecord);
  EXPECT_TRUE(SentConfigs().empty());
  // 16384 bytes is one too many. The small mode file is held back too, so it does not go out
  // without its base.
  root_.WriteFile("/vendor/etc/spatializer/base", std::string(16384, 'x'));
  effect_->OnUseCaseStatusChanged(Spatializer::kOffloadPlaybackUseCase, true);
  EXPECT_TRUE(SentConfigs().empty());
  root_.WriteFile("/vendor/etc/spatializer/base", std::string(16383, 'x'));
  // The new DSP mode makes the effect try again, now with a base file at the limit of 16383 bytes.
  effect_->OnDspModeChanged(DspMode::kAmbient);
  ASSERT_EQ(SentConfigs().size(), 2u);
  EXPECT_EQ(SentConfigs()[0].size(), 16383u);
}

TEST_F(SpatializerTest, StereoOutputRendersBinauralAndCrossfadesWhenSpatializationChanges) {
  // The same renderer driven as the processor should drive it.
  auto reference = sonm::CreateBinauralProcessor();
  ASSERT_EQ(reference->Reset(48000, 6, kFrames), 1);
  reference->SetPreset(sonm::kBinauralPreset0);
  std::vector<float> downmix(2 * kFrames);
  std::vector<float> binaural(2 * kFrames);
  // One block of the reference: a crossfade towards `bypass` when `fade`.
  auto expected = [&](const std::vector<float>& input, bool fade, bool bypass) {
    // The reference may keep state between blocks, so this has to run once per block, in the same
    // order as Process, with just the calls expected of the processor: one of the two for a steady
    // block, both for a fade.
    if (bypass || fade) reference->StereoDownmix(input.data(), downmix.data(), kFrames);
    if (!bypass || fade) reference->ProcessBlock(input.data(), binaural.data(), kFrames);
    if (!fade) return bypass ? downmix : binaural;
    std::vector<float> faded(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      const float ramp = static_cast<float>(i) / kFrames;
      // g is the downmix's share. Towards bypass it climbs from 0 at frame 0 through 0.5 at frame
      // 240 to 479/480; the other way it falls from 1 to 1/480. The pure signal comes with the
      // next block.
      const float g = bypass ? ramp : 1.f - ramp;
      for (int c = 0; c < 2; ++c) {
        faded[2 * i + c] = downmix[2 * i + c] * g + binaural[2 * i + c] * (1 - g);
      }
    }
    return faded;
  };
  auto expect_near = [](const std::vector<float>& actual, const std::vector<float>& wanted) {
    ASSERT_EQ(actual.size(), wanted.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], wanted[i], 1e-6) << i;
  };

  Open(Common(AudioChannelLayout::LAYOUT_STEREO));
  effect_->SetDevices({{AudioDeviceType::OUT_HEADPHONE, D::CONNECTION_BT_A2DP}});
  ASSERT_TRUE(effect_->Start());
  EXPECT_EQ(Block().should_spatialize, 0);
  // The first block fades from the rendering to the downmix (the processor
  // starts as not bypassed), the next is the downmix.
  auto input = SixChannels(kFrames, 0);
  expect_near(Process(input, 2), expected(input, true, true));
  input = SixChannels(kFrames, kFrames);
  expect_near(Process(input, 2), expected(input, false, true));

  // A 5.1 track: one block crossfades from the downmix to the rendering.
  ASSERT_TRUE(effect_->SetSpecific(TrackMasks({0x3F})));
  EXPECT_EQ(Block().should_spatialize, 1);
  input = SixChannels(kFrames, 2 * kFrames);
  expect_near(Process(input, 2), expected(input, true, false));
  input = SixChannels(kFrames, 3 * kFrames);
  const auto rendered = Process(input, 2);
  expect_near(rendered, expected(input, false, false));
  // Two silent blocks would match as well, so this makes sure the rendering has real signal in it.
  double energy = 0;
  for (float x : rendered) energy += x * x;
  EXPECT_GT(energy, 0.1);

  // A head turned a quarter about z reaches the renderer as its quaternion.
  ASSERT_TRUE(effect_->SetSpecific(HeadPose(0, 0, std::numbers::pi_v<float> / 2)));
  const auto q = RotationVectorToQuaternion(0, 0, std::numbers::pi_v<float> / 2);
  // The reference gets the turn before its next block because the effect applies it from that
  // block on. A change of pose starts no crossfade.
  reference->SetHeadOrientation(q[0], q[1], q[2], q[3]);
  input = SixChannels(kFrames, 4 * kFrames);
  expect_near(Process(input, 2), expected(input, false, false));
  EXPECT_TRUE(effect_->Stop());
}

TEST_F(SpatializerTest, BlocksTheRendererCannotTake) {
  // A frame count the renderer refuses: the front pair is copied.
  Open(Common(AudioChannelLayout::LAYOUT_STEREO, 64));
  ASSERT_TRUE(effect_->Start());
  const auto input = SixChannels(64, 0);
  std::vector<float> front;
  for (int i = 0; i < 64; ++i) {
    front.push_back(input[6 * i]);
    front.push_back(input[6 * i + 1]);
  }
  EXPECT_EQ(Process(input, 2), front);
  EXPECT_TRUE(effect_->Stop());

  // A reset renderer given a short block answers silence, not the block's
  // own samples.
  auto other = builder_.Build(Spatializer::GetDescriptor().common.id.uuid, tuning_, mixer_);
  // Assigning destroys the first effect. client_ still belongs to the old queues until Open
  // replaces it.
  effect_ = std::move(other);
  Open(Common(AudioChannelLayout::LAYOUT_STEREO));
  ASSERT_TRUE(effect_->Start());
  // 100 frames reach a renderer reset for 480, and the answer is 200 zeros: two output samples for
  // each frame read.
  EXPECT_EQ(Process(SixChannels(100, 0), 2), std::vector<float>(200, 0.f));
  EXPECT_TRUE(effect_->Stop());
}

TEST_F(SpatializerTest, AMonoInputIsDoubledWithinWhatWasRead) {
  // The renderer refuses one channel, so the front pair is copied: each mono
  // sample to both sides, in place and never past the floats read.
  Parameter::Common common = Common(AudioChannelLayout::LAYOUT_STEREO);
  common.input.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_MONO);
  Open(common);
  ASSERT_TRUE(effect_->Start());
  // client_ is called directly because the helper assumes six input channels. Of the 8 samples
  // offered 4 are consumed, since each becomes two and those already make 8 floats of output.
  QueueClient::IEffect::Status status;
  EXPECT_EQ(client_->Process({1, 2, 3, 4, 5, 6, 7, 8}, &status),
            (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));
  EXPECT_EQ(status.fmqConsumed, 4);
  EXPECT_EQ(status.fmqProduced, 8);
  EXPECT_TRUE(effect_->Stop());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
