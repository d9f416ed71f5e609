/*
 * Checks the two amplifier throttles at their edges: how configuration texts become control
 * values, and what reads and writes do when a control or the whole mixer is missing. Parsing needs
 * no mixer, so those cases pass null; the read and write case installs a simulated card first and
 * opens the mixer on it.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/adaptedfeatures/cs35lxx_throttle.h"
#include "audio/hal/aidl/audio/adaptedfeatures/tas25xx_throttle.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {
namespace {

using platform::sim::SoundCards;

TEST(Tas25xxThrottleTest, ConfigTexts) {
  Tas25xxThrottle throttle(nullptr, "tas25xx");
  // Covers both ends and both failure kinds: 0x28 is 40, hence 250 - 10 = 240; 1001 and -5 are
  // numbers out of range and give the default 250; 40ms and the empty text are not numbers and
  // give -1.
  const std::vector<std::pair<std::string, int>> ramps = {
      {"40", 240}, {"1000", 0}, {"1001", 250}, {"-5", 250}, {"0x28", 240}, {"40ms", -1}, {"", -1}};
  for (const auto& [text, value] : ramps) {
    SCOPED_TRACE(text);
    EXPECT_EQ(throttle.getPcmRampConfig(text), value);
  }
  EXPECT_EQ(throttle.getDigitalVolumeConfig("-3"), 110);
  EXPECT_EQ(throttle.getDigitalVolumeConfig("90"), 90);
  EXPECT_EQ(throttle.getDigitalVolumeConfig("loud"), -1);
}

TEST(Tas25xxThrottleTest, ReadsTheFirstReadableSideAndWritesBoth) {
  platform::testing::TempRoot root;
  // The left ramp control is left out on purpose, so the ramp read has to fall through to the
  // right side's 200. The two volumes differ, 100 and 101, to show which side was read.
  auto card = SoundCards::Install(R"(<sound_card number="0" name="card">
    <control name="TAS25XX VOLUME_RAMP_RATE_RIGHT" type="int" min="0" max="250" value="200"/>
    <control name="TAS25XX PLAYBACK_VOLUME_LEFT" type="int" min="0" max="200" value="100"/>
    <control name="TAS25XX PLAYBACK_VOLUME_RIGHT" type="int" min="0" max="200" value="101"/>
  </sound_card>)");
  utils::mixer::TinyalsaMixer mixer;
  ASSERT_TRUE(mixer.Open(0));
  Tas25xxThrottle throttle(&mixer, "tas25xx");
  EXPECT_EQ(throttle.GetOverallSpeakerPcmRamp(), 200);
  EXPECT_EQ(throttle.GetOverallDigitalVolume(), 100);
  EXPECT_TRUE(throttle.SetDigitalVolumes(60));
  EXPECT_EQ(card->Control("TAS25XX PLAYBACK_VOLUME_LEFT").Value(), 60);
  EXPECT_EQ(card->Control("TAS25XX PLAYBACK_VOLUME_RIGHT").Value(), 60);
  EXPECT_FALSE(throttle.SetSpeakersPcmRamp(10));  // the left control is missing
  // Drops the installed card so that later tests don't find it.
  SoundCards::Reset();
}

// Ramp texts map to positions in the enum list, so 30ms gives 6. A time that is not in the list,
// such as 3ms, gives 0, the same as .5ms. For volumes, a negative number gives the default 817 and
// a non-number gives -1.
TEST(Cs35lxxThrottleTest, RampTextsAndDefaults) {
  Cs35lxxThrottle throttle(nullptr, "cs35l41");
  EXPECT_EQ(throttle.getPcmRampConfig("30ms"), 6);
  EXPECT_EQ(throttle.getPcmRampConfig(".5ms"), 0);
  EXPECT_EQ(throttle.getPcmRampConfig("3ms"), 0);
  EXPECT_EQ(throttle.getDigitalVolumeConfig("-1"), 817);
  EXPECT_EQ(throttle.getDigitalVolumeConfig("x"), -1);
  // With a null mixer, reads return the defaults, while a write reports failure and logs an error.
  platform::testing::LogCapture logs;
  EXPECT_EQ(throttle.GetOverallSpeakerPcmRamp(), 0);
  EXPECT_EQ(throttle.GetOverallDigitalVolume(), 817);
  EXPECT_FALSE(throttle.SetDigitalVolumes(1));
  EXPECT_TRUE(logs.Contains("SetDigitalVolumes: invalid mixer", android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
