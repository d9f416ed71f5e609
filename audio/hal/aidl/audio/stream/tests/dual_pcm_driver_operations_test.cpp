/*
 * Tests a playback driver that takes interleaved frames of two audio samples and one haptic sample
 * and splits them over two PCM devices of a simulated card, 2 for audio and 7 for haptics. One
 * test follows a burst from Write to both recordings and on through Stop; the other fails the
 * haptic open and checks that neither device is left usable.
 */
#include "audio/hal/aidl/audio/stream/mmap/dual_pcm_driver_operations.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/hal/aidl/audio/stream/tests/test_card.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::output {
namespace {

using testing::Bytes;
using testing::Samples;

class DualPcmDriverOperationsTest : public testing::UktCardTest {};

TEST_F(DualPcmDriverOperationsTest, BurstIsSplitIntoAudioAndHaptics) {
  DualPcmDriverOperations driver(0);
  EXPECT_EQ(driver.GetFrameSize(), 6);
  EXPECT_EQ(driver.GetBulkSize(), 480);
  ASSERT_TRUE(driver.Start());
  std::vector<int16_t> frames;
  // Frame i holds i, -i and 1000 + i, so a swapped or shifted sample shows: frame 7 must give 7
  // and -7 at audio samples 14 and 15, and 1007 at haptic sample 7.
  for (int16_t i = 0; i < 480; ++i) frames.insert(frames.end(), {i, int16_t(-i), int16_t(1000 + i)});
  auto bytes = Bytes(frames);
  ASSERT_EQ(bytes.size(), 2880u);
  EXPECT_EQ(driver.Write(bytes.data(), 2880), 2880);
  auto audio = Samples<int16_t>(card_->Pcm(2, true).Recorded());
  auto haptic = Samples<int16_t>(card_->Pcm(7, true).Recorded());
  ASSERT_EQ(audio.size(), 960u);
  ASSERT_EQ(haptic.size(), 480u);
  EXPECT_EQ(audio[2 * 7], 7);
  EXPECT_EQ(audio[2 * 7 + 1], -7);
  EXPECT_EQ(haptic[7], 1007);
  EXPECT_TRUE(driver.Stop());
  EXPECT_FALSE(card_->Pcm(2, true).IsOpen());
  EXPECT_FALSE(card_->Pcm(7, true).IsOpen());
  // A drop stays a drop for both devices.
  EXPECT_EQ(driver.Write(bytes.data(), -60), 60);
  EXPECT_EQ(driver.Write(nullptr, 60), -22);
  // More than one period is cut to one.
  std::vector<uint8_t> two_periods(2 * 2880);
  EXPECT_EQ(driver.Write(two_periods.data(), -5760), 2880);
}

TEST_F(DualPcmDriverOperationsTest, HapticStartFailureClosesBoth) {
  card_->Pcm(7, true).FailNext(platform::sim::PcmDevice::Op::kOpen, EIO);
  DualPcmDriverOperations driver(0);
  EXPECT_FALSE(driver.Start());
  EXPECT_FALSE(card_->Pcm(2, true).IsOpen());
  std::vector<uint8_t> burst(60);
  EXPECT_EQ(driver.Write(burst.data(), 60), -1);
  std::stringstream out;
  utils::DumpsysInfo info{out.rdbuf(), 0, {}};
  driver.Dump(info);
  // 1920 bytes is the audio share of one period: 480 frames of two 16-bit samples.
  EXPECT_NE(out.str().find("Output buffer(1920): "), std::string::npos);
  EXPECT_NE(driver.ToYaml().find("Haptic operations"), std::string::npos);
  EXPECT_TRUE(platform::testing::ParsesAsYaml(driver.ToYaml()));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::output
