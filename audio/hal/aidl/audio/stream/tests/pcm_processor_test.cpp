/*
 * Tests the gain, downmix and dual mono processors alone and in chains, on bursts small enough to
 * work out by hand. SetUp takes the stream-side format and returns the device-side one, or nothing
 * when it refuses; Process then edits the burst in place and returns the frame count, or 0 if
 * SetUp has not succeeded. A chain links its processors' formats and reports sizes for the stream
 * side.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/dual_mono_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/pcm_processor_chain.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

// The default period of 4 frames equals the bursts used below, which keeps ramp steps exact in
// binary: 1.0 to 0.5 over 4 frames is -0.125 a frame.
AlsaPcmDeviceConfig Config(bool playback, int channels, PcmType type, int period = 4) {
  return {playback, 1, channels, 48000, period, 4, type};
}

TEST(GainPcmProcessorTest, RampsOverOneBurstThenHolds) {
  GainPcmProcessor gain;
  ASSERT_TRUE(gain.SetUp(Config(true, 1, PcmType::FLOAT_32_BIT)));
  ASSERT_TRUE(gain.SetVolume({0.5f}));
  std::vector<float> burst(4, 1.0f);
  EXPECT_EQ(gain.Process(burst.data(), 4), 4);
  // The first frame still has the old gain 1.0 and the last one 0.625. The target 0.5 is first
  // applied in the next burst, so exact comparison works across both.
  EXPECT_EQ(burst, (std::vector<float>{1.0f, 0.875f, 0.75f, 0.625f}));
  EXPECT_EQ(gain.GetVolume(), std::vector<float>{0.5f});
  std::vector<float> next(4, 1.0f);
  gain.Process(next.data(), 4);
  EXPECT_EQ(next, std::vector<float>(4, 0.5f));
  EXPECT_NE(gain.ToYaml().find("Current gain: 0.500000"), std::string::npos);
}

TEST(GainPcmProcessorTest, VolumeIsClampedAndChecked) {
  platform::testing::LogCapture logs;
  GainPcmProcessor gain;
  EXPECT_FALSE(gain.SetVolume({}));
  EXPECT_TRUE(logs.Contains("SetVolume: gains list is empty", android::base::ERROR));
  EXPECT_TRUE(gain.SetVolume({1.7f}));
  // No burst has run, so GetVolume reports the clamped request and not a gain already applied to
  // samples.
  EXPECT_EQ(gain.GetVolume(), std::vector<float>{1.0f});
  // Two gains are accepted but just the first counts: -0.2 is clamped to 0.0 and 0.3 is ignored.
  EXPECT_TRUE(gain.SetVolume({-0.2f, 0.3f}));
  EXPECT_EQ(gain.GetVolume(), std::vector<float>{0.0f});
  EXPECT_TRUE(logs.Contains("size = 2, only use the first gain", android::base::WARNING));
}

TEST(GainPcmProcessorTest, IntegerSamplesTruncateTowardZero) {
  GainPcmProcessor gain;
  ASSERT_TRUE(gain.SetUp(Config(true, 2, PcmType::INT_16_BIT)));
  gain.SetVolume({0.5f});
  // Silence uses up the ramp, 4 frames of 2 channels, so the next frame sees a constant 0.5.
  std::vector<int16_t> warmup(8, 0);
  gain.Process(warmup.data(), 4);  // ramp to 0.5
  std::vector<int16_t> frame = {-3, 3};
  gain.Process(frame.data(), 1);
  // -3 * 0.5 = -1.5 becomes -1; rounding down, as an arithmetic shift does, would give -2.
  EXPECT_EQ(frame, (std::vector<int16_t>{-1, 1}));
  // Formats without gain support pass unchanged, not set up gives 0.
  GainPcmProcessor other;
  EXPECT_EQ(other.Process(frame.data(), 1), 0);
  ASSERT_TRUE(other.SetUp(Config(true, 2, PcmType::INT_24_BIT)));
  other.SetVolume({0.0f});
  // One packed 24-bit stereo frame is 2 x 3 = 6 bytes. At volume 0 any processing would show as
  // changed bytes, yet the frame still counts as handled.
  std::vector<uint8_t> packed = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(other.Process(packed.data(), 1), 1);
  EXPECT_EQ(packed, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(GainPcmProcessorTest, FullScale32BitSamplesKeepTheirSign) {
  GainPcmProcessor gain;
  ASSERT_TRUE(gain.SetUp(Config(true, 2, PcmType::INT_32_BIT)));
  gain.SetVolume({0.5f});
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Frame 0 of the ramp is multiplied by exactly 1.0.
  std::vector<int32_t> burst = {kMax, kMin, kMax, kMin, kMax, kMin, kMax, kMin};
  gain.Process(burst.data(), 4);
  // As a float kMax rounds up to 2147483648, outside int32, so even a gain of 1.0 needs a bound to
  // give kMax back.
  EXPECT_EQ(burst[0], kMax);
  EXPECT_EQ(burst[1], kMin);
  // Frames 1 to 3 have gains 0.875, 0.75 and 0.625; a product that wrapped around would show up as
  // a flipped sign.
  for (int32_t sample : {burst[2], burst[4], burst[6]}) EXPECT_GT(sample, 0);
  for (int32_t sample : {burst[3], burst[5], burst[7]}) EXPECT_LT(sample, 0);
}

// The config describes the stream side, so the rule depends on direction: playback goes from 2
// channels to 1 at the device, capture from 1 channel at the stream to 2 at the device.
TEST(DownmixPcmProcessorTest, SetUpNeedsStereoPlaybackOrMonoCapture) {
  DownmixPcmProcessor downmix;
  EXPECT_FALSE(downmix.SetUp(Config(true, 6, PcmType::INT_16_BIT)));
  auto device = downmix.SetUp(Config(true, 2, PcmType::INT_16_BIT));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->channels, 1);
  EXPECT_FALSE(downmix.SetUp(Config(false, 2, PcmType::INT_16_BIT)));
  device = downmix.SetUp(Config(false, 1, PcmType::INT_16_BIT));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->channels, 2);
}

TEST(DownmixPcmProcessorTest, MixesEachFormatInPlace) {
  DownmixPcmProcessor downmix;
  ASSERT_TRUE(downmix.SetUp(Config(true, 2, PcmType::INT_16_BIT)));
  // Three stereo pairs: (32767 + 32767) / 2 needs a sum wider than 16 bits, -3 / 2 truncates to -1
  // and 3 / 2 to 1.
  std::vector<int16_t> s16 = {32767, 32767, -3, 0, 5, -2};
  EXPECT_EQ(downmix.Process(s16.data(), 3), 3);
  // Mono output is packed at the front of the buffer, so just the first three samples are the
  // result.
  EXPECT_EQ(std::vector<int16_t>(s16.begin(), s16.begin() + 3),
            (std::vector<int16_t>{32767, -1, 1}));
  // SetUp may be called again on the same processor to switch its format.
  ASSERT_TRUE(downmix.SetUp(Config(true, 2, PcmType::INT_32_BIT)));
  std::vector<int32_t> s32 = {INT32_MAX, INT32_MAX};
  downmix.Process(s32.data(), 1);
  EXPECT_EQ(s32[0], INT32_MAX);
  ASSERT_TRUE(downmix.SetUp(Config(true, 2, PcmType::FLOAT_32_BIT)));
  std::vector<float> f = {0.5f, 0.25f};
  downmix.Process(f.data(), 1);
  EXPECT_FLOAT_EQ(f[0], 0.375f);
}

TEST(DualMonoPcmProcessorTest, AveragesOnlyWhileEnabled) {
  DualMonoPcmProcessor dual;
  std::vector<int16_t> frame = {3, 4};
  EXPECT_EQ(dual.Process(frame.data(), 1), 0);  // not set up
  ASSERT_TRUE(dual.SetUp(Config(true, 2, PcmType::INT_16_BIT)));
  // While disabled, Process still reports the frame as handled; 0 is kept for a processor that is
  // not set up.
  EXPECT_EQ(dual.Process(frame.data(), 1), 1);
  EXPECT_EQ(frame, (std::vector<int16_t>{3, 4}));
  dual.Enable(true);
  dual.Process(frame.data(), 1);
  // The mean 3.5 is truncated to 3 and written to both channels.
  EXPECT_EQ(frame, (std::vector<int16_t>{3, 3}));
  // A new SetUp keeps the enabled state: Enable is not called again, yet the float frame is
  // averaged.
  ASSERT_TRUE(dual.SetUp(Config(true, 2, PcmType::FLOAT_32_BIT)));
  std::vector<float> f = {1.0f, 0.0f};
  dual.Process(f.data(), 1);
  EXPECT_EQ(f, (std::vector<float>{0.5f, 0.5f}));
}

TEST(PcmProcessorChainTest, DerivesDeviceFormatAndSizes) {
  PcmProcessorChain chain;
  // Before any SetUp this answers 0, whereas GetFrameSize on an empty chain aborts, as the death
  // test shows.
  EXPECT_EQ(chain.GetMaxBufferSize(), 0);
  chain.Add(std::make_unique<GainPcmProcessor>());
  chain.Add(std::make_unique<DownmixPcmProcessor>());
  auto device = chain.SetUp(Config(true, 2, PcmType::INT_16_BIT, 480));
  ASSERT_TRUE(device);
  EXPECT_TRUE(chain.is_set_up());
  EXPECT_EQ(device->channels, 1);
  // Sizes follow the stereo stream side, 2 channels x 2 bytes = 4, though the device side is mono.
  // A buffer of 480 frames therefore takes 1920 bytes.
  EXPECT_EQ(chain.GetFrameSize(), 4);
  EXPECT_EQ(chain.GetBulkSize(), 480);
  EXPECT_EQ(chain.GetMaxBufferSize(), 480 * 4);
  EXPECT_NE(chain.ToYaml().find("Name: downmix"), std::string::npos);
  EXPECT_TRUE(platform::testing::ParsesAsYaml(chain.ToYaml()));
  // One processor: its list goes below the key, not on the key's line.
  PcmProcessorChain one;
  one.Add(std::make_unique<DownmixPcmProcessor>());
  ASSERT_TRUE(one.SetUp(Config(true, 2, PcmType::INT_16_BIT, 480)));
  const std::string yaml = one.ToYaml();
  EXPECT_TRUE(platform::testing::ParsesAsYaml(yaml));
  // The path goes through a map key, a list index and a key again, so it fails if the list is not
  // nested under its heading.
  EXPECT_EQ(platform::testing::YamlScalar(yaml, {"PCM processors", "0", "Name"}), "downmix")
      << yaml;
}

TEST(PcmProcessorChainTest, CaptureChainRunsLastToFirst) {
  PcmProcessorChain chain;
  chain.Add(std::make_unique<DownmixPcmProcessor>());
  chain.Add(std::make_unique<GainPcmProcessor>());
  // Capture: the stream side is mono; the downmix needs a stereo device.
  auto device = chain.SetUp(Config(false, 1, PcmType::INT_16_BIT, 480));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->channels, 2);
  // The frame size is that of the mono stream, 1 channel x 2 bytes, while the device frame is
  // twice as wide.
  EXPECT_EQ(chain.GetFrameSize(), 2);
}

TEST(PcmProcessorChainTest, FailedSetUpKeepsThePreviousFlag) {
  PcmProcessorChain chain;
  chain.Add(std::make_unique<GainPcmProcessor>());
  EXPECT_TRUE(chain.SetUp(Config(true, 2, PcmType::INT_16_BIT)));
  chain.Add(std::make_unique<DownmixPcmProcessor>());
  EXPECT_FALSE(chain.SetUp(Config(true, 6, PcmType::INT_16_BIT)));
  // The flag is still true from the first SetUp although the latest one failed, so a caller has to
  // look at SetUp's result and can't rely on the flag alone.
  EXPECT_TRUE(chain.is_set_up());

  PcmProcessorChain fresh;
  fresh.Add(std::make_unique<DownmixPcmProcessor>());
  EXPECT_FALSE(fresh.SetUp(Config(true, 6, PcmType::INT_16_BIT)));
  EXPECT_FALSE(fresh.is_set_up());
}

TEST(PcmProcessorChainDeathTest, EmptyChainIsAProgrammingError) {
  PcmProcessorChain chain;
  // The call runs in a child process, which has to die with a message matching this text; the test
  // process itself goes on.
  EXPECT_DEATH(chain.GetFrameSize(), "no PCM processor");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
