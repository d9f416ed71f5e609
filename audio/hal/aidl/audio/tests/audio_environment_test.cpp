/*
 * Runs AudioEnvironment against simulated sound cards, with the mixer path files in a temporary
 * root and the retry count in a system property. A test installs its cards and sets the property
 * first, then calls SetUp(), which looks for the card by mixer name and prepares the mixer, the
 * path controller and the sound card state. Results are read back through the accessors, the
 * simulated control and the captured log. Cards and the property are shared by all tests in the
 * process, so the fixture resets the cards after each test and sets the property before it.
 */
#include "audio/hal/aidl/audio/audio_environment.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using platform::sim::SoundCards;

constexpr char kRetryProperty[] = "persist.vendor.zorbel.audio.sound_card_retry_count";

// The number goes into both the card number and the id, so Card(8, name) gives number 8 and id
// "c8". The switch starts at 0, so a later 1 shows that a path was applied.
std::string Card(int number, const char* name) {
  return "<sound_card number=\"" + std::to_string(number) + "\" id=\"c" + std::to_string(number) +
         "\" name=\"" + name +
         "\"><control name=\"Speaker Switch\" type=\"bool\" value=\"0\"/>"
         "<proc name=\"ukt_audio_state\">1</proc></sound_card>";
}

class AudioEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile("/vendor/etc/mixer_paths_aidl.xml", R"(<mixer>
      <ctl name="Speaker Switch" value="0"/>
      <path name="speaker"><ctl name="Speaker Switch" value="1"/></path></mixer>)");
    // A property outlives the test that set it, so the default is written again here before tests
    // that choose 0, 2 or 3.
    android::base::SetProperty(kRetryProperty, "1");
  }
  void TearDown() override { SoundCards::Reset(); }

  platform::testing::TempRoot root_;
};

TEST_F(AudioEnvironmentTest, FindsTheCardByMixerNameAndSetsUpItsParts) {
  // A card with another name takes number 0, so an id of 1 can only come from comparing names, not
  // from taking the first card.
  ASSERT_NE(SoundCards::Install(Card(0, "other-card")), nullptr);
  auto ukt = SoundCards::Install(Card(1, AudioEnvironment::kSoundCardMixerName));
  ASSERT_NE(ukt, nullptr);
  platform::testing::LogCapture log;
  AudioEnvironment environment;
  ASSERT_TRUE(environment.SetUp());
  EXPECT_EQ(environment.sound_card_id(), 1);
  EXPECT_TRUE(log.Contains("SetUp: find card zorbel,ukt-snd-card at 1", android::base::INFO));
  EXPECT_TRUE(log.Contains("SetUp: estimate total wait time 0 ms"));
  EXPECT_EQ(environment.mixer().GetName(), AudioEnvironment::kSoundCardMixerName);
  EXPECT_TRUE(environment.path_controller().ApplyPath("speaker"));
  EXPECT_EQ(ukt->Control("Speaker Switch").Value(), 1);
  // Reaching the object is what counts here, since sound_card_state() is fatal before SetUp().
  EXPECT_GE(environment.sound_card_state().crash_count(), 0);
}

TEST_F(AudioEnvironmentTest, CardEightCostsOneRound) {
  ASSERT_NE(SoundCards::Install(Card(8, AudioEnvironment::kSoundCardMixerName)), nullptr);
  android::base::SetProperty(kRetryProperty, "3");
  platform::testing::LogCapture log;
  AudioEnvironment environment;
  ASSERT_TRUE(environment.SetUp());
  EXPECT_EQ(environment.sound_card_id(), 8);
  // One round without the card takes the count from 3 to 2, and the estimate is 1 x 100 ms.
  EXPECT_TRUE(log.Contains("SetUp: sound card open retry = 2"));
  EXPECT_TRUE(log.Contains("SetUp: estimate total wait time 100 ms"));
}

TEST_F(AudioEnvironmentTest, NoCardFailsButStillSetsUp) {
  const struct {
    const char* retries;
    const char* wait;
  } kCases[] = {{"0", "estimate total wait time 0 ms"}, {"2", "estimate total wait time 200 ms"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.retries);
    android::base::SetProperty(kRetryProperty, c.retries);
    // A new capture for each case keeps the wait time logged by one round from satisfying the
    // next.
    platform::testing::LogCapture log;
    AudioEnvironment environment;
    EXPECT_FALSE(environment.SetUp());
    EXPECT_EQ(environment.sound_card_id(), -1);
    EXPECT_TRUE(log.Contains(c.wait));
    EXPECT_TRUE(log.Contains("SetUp: sound card is not found", android::base::ERROR));
    // Even after a failed SetUp() both accessors must return an object: paths are refused and the
    // state is offline, but nothing aborts.
    EXPECT_FALSE(environment.path_controller().ApplyPath("speaker"));
    EXPECT_FALSE(environment.sound_card_state().online());
  }
}

TEST_F(AudioEnvironmentTest, FallsBackToThePlainMixerPathsFile) {
  // The fallback is reached only when the preferred file is gone, and "speaker-plain" exists only
  // in the plain file, so applying it proves which one was loaded.
  ASSERT_EQ(unlink(root_.HostPath("/vendor/etc/mixer_paths_aidl.xml").c_str()), 0);
  root_.WriteFile("/vendor/etc/mixer_paths.xml", R"(<mixer>
      <ctl name="Speaker Switch" value="0"/>
      <path name="speaker-plain"><ctl name="Speaker Switch" value="1"/></path></mixer>)");
  auto ukt = SoundCards::Install(Card(0, AudioEnvironment::kSoundCardMixerName));
  ASSERT_NE(ukt, nullptr);
  platform::testing::LogCapture log;
  AudioEnvironment environment;
  ASSERT_TRUE(environment.SetUp());
  EXPECT_TRUE(log.Contains("xml_file_path /vendor/etc/mixer_paths.xml")) << log.Dump();
  EXPECT_TRUE(environment.path_controller().ApplyPath("speaker-plain"));
  EXPECT_EQ(ukt->Control("Speaker Switch").Value(), 1);
}

TEST_F(AudioEnvironmentTest, SetUpAgainKeepsTheCardAndRenewsPathsAndState) {
  auto ukt = SoundCards::Install(Card(2, AudioEnvironment::kSoundCardMixerName));
  ASSERT_NE(ukt, nullptr);
  AudioEnvironment environment;
  ASSERT_TRUE(environment.SetUp());
  ASSERT_TRUE(environment.path_controller().ApplyPath("speaker"));
  // With the switch back at 0, the 1 expected at the end must come from a new write.
  ukt->Control("Speaker Switch").Set(0);

  platform::testing::LogCapture log;
  ASSERT_TRUE(environment.SetUp());
  EXPECT_EQ(environment.sound_card_id(), 2);
  EXPECT_FALSE(log.Contains("find card"));  // no new search
  EXPECT_TRUE(log.Contains("SetUp: estimate total wait time 0 ms"));
  EXPECT_TRUE(log.Contains("Reset: card_number 2"));
  // A fresh path state: the same path is written again.
  EXPECT_TRUE(environment.path_controller().ApplyPath("speaker"));
  EXPECT_EQ(ukt->Control("Speaker Switch").Value(), 1);
  EXPECT_FALSE(log.Contains("already applied"));
}

TEST_F(AudioEnvironmentTest, SoundCardStateBeforeSetUpIsFatal) {
  AudioEnvironment environment;
  EXPECT_DEATH(environment.sound_card_state(), "sound_card_state_");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
