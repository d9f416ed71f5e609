/*
 * Checks how AudioRoutePathController opens a route for a card and remembers which paths are
 * applied. Each test builds a controller on the fixture's path file, calls Reset() with a card
 * number to get a route, and then applies or resets paths by name. The simulated card shows what
 * reached the mixer through control values and write counts, while the log and Dump() show what
 * the controller remembers. Without a successful Reset() every path operation returns false. A
 * path joins the applied set only when the library succeeds, and leaves it on a successful reset
 * of that path, of all paths or of the route.
 */
#include "audio/hal/aidl/audio/audio_route_path_controller.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using platform::sim::SoundCard;
using platform::sim::SoundCards;

// Both switches start at 0, and each path below sets a different one to 1, so a control's value
// tells which path was applied.
constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <control name="Speaker Switch" type="bool" value="0"/>
  <control name="Earpiece Switch" type="bool" value="0"/>
</sound_card>)";

// The settings outside any path are the values a reset goes back to: after ResetPath("speaker")
// the Speaker Switch reads 0.
constexpr char kPaths[] = R"(<mixer>
  <ctl name="Speaker Switch" value="0"/>
  <ctl name="Earpiece Switch" value="0"/>
  <path name="speaker"><ctl name="Speaker Switch" value="1"/></path>
  <path name="earpiece"><ctl name="Earpiece Switch" value="1"/></path>
</mixer>)";

constexpr char kPathsFile[] = "/vendor/etc/mixer_paths_aidl.xml";

class AudioRoutePathControllerTest : public ::testing::Test {
 protected:
  // The card and the file must both exist before a test calls Reset(), which needs them to open
  // the route.
  void SetUp() override {
    card_ = SoundCards::Install(kCard);
    ASSERT_NE(card_, nullptr);
    root_.WriteFile(kPathsFile, kPaths);
  }
  void TearDown() override { SoundCards::Reset(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<SoundCard> card_;
};

TEST_F(AudioRoutePathControllerTest, WithoutARouteEveryOperationFails) {
  platform::testing::LogCapture log;
  AudioRoutePathController controller(kPathsFile);
  EXPECT_FALSE(controller.Reset(-1));
  EXPECT_TRUE(log.Contains("Reset: card number -1 < 0", android::base::ERROR));
  EXPECT_FALSE(controller.SupportsPath("speaker"));
  EXPECT_FALSE(controller.ApplyPath("speaker"));
  EXPECT_FALSE(controller.ResetPath("speaker"));
  EXPECT_FALSE(controller.ResetAllPaths());

  // A valid card number is not enough: with an empty file name Reset(0) fails too, and paths stay
  // unavailable.
  AudioRoutePathController no_file("");
  EXPECT_FALSE(no_file.Reset(0));
  EXPECT_FALSE(no_file.ApplyPath("speaker"));
}

TEST_F(AudioRoutePathControllerTest, ARefusedFileIsNamedAndLeavesNoRoute) {
  // Each path names the previous one twice: 2^30 settings when copied out.
  std::string xml = "<mixer><path name='p0'><ctl name='Speaker Switch' value='1'/></path>";
  // p1 expands to 2 settings, p2 to 4 and p3 to 8, so a file of only 31 short paths grows past
  // what can be held.
  for (int i = 1; i <= 30; ++i) {
    const std::string previous = "<path name='p" + std::to_string(i - 1) + "'/>";
    xml += "<path name='p" + std::to_string(i) + "'>" + previous + previous + "</path>";
  }
  root_.WriteFile(kPathsFile, xml + "</mixer>");
  platform::testing::LogCapture log;
  AudioRoutePathController controller(kPathsFile);
  EXPECT_FALSE(controller.Reset(0));
  EXPECT_TRUE(log.Contains(
      "Reset: mixer paths /vendor/etc/mixer_paths_aidl.xml refused, no path can be applied",
      android::base::ERROR));
  // p0 is a plain one-setting path, yet it is unsupported as well: refusal covers the whole file,
  // not just the paths that grow too large.
  EXPECT_FALSE(controller.SupportsPath("p0"));
  EXPECT_FALSE(controller.ApplyPath("p0"));
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 0);
}

TEST_F(AudioRoutePathControllerTest, ApplyTwiceTouchesTheMixerOnce) {
  platform::testing::LogCapture log;
  AudioRoutePathController controller(kPathsFile);
  ASSERT_TRUE(controller.Reset(0));
  EXPECT_TRUE(controller.SupportsPath("speaker"));
  EXPECT_FALSE(controller.SupportsPath("headphone"));

  auto& control = card_->Control("Speaker Switch");
  // Counted after Reset(), so writes made while the route was opened are not taken for those of
  // ApplyPath().
  const int writes = control.WriteCount();
  EXPECT_TRUE(controller.ApplyPath("speaker"));
  EXPECT_EQ(control.Value(), 1);
  EXPECT_TRUE(log.Contains("ApplyPath: speaker: true", android::base::INFO));
  // Reset the control behind the controller's back: a second apply must not
  // write it again.
  control.Set(0);
  // Read after Set(0), so that call cannot blur the comparison: any further increase would come
  // from the second ApplyPath().
  const int after_first = control.WriteCount();
  EXPECT_GT(after_first, writes);
  EXPECT_TRUE(controller.ApplyPath("speaker"));
  EXPECT_TRUE(log.Contains("path speaker has already applied!", android::base::WARNING));
  EXPECT_EQ(control.WriteCount(), after_first);

  // The switch must stand at 1 before the reset, or the 0 expected next would prove nothing.
  control.Set(1);
  EXPECT_TRUE(controller.ResetPath("speaker"));
  EXPECT_EQ(control.Value(), 0);
  EXPECT_TRUE(controller.ApplyPath("speaker"));  // applied again after the reset
  EXPECT_EQ(control.Value(), 1);

  EXPECT_FALSE(controller.ApplyPath("headphone"));
  EXPECT_TRUE(log.Contains("ApplyPath: headphone: false"));
}

// A known path that was never applied resets with true and an unknown one with false, so the
// answer comes from the library and not from the applied set.
TEST_F(AudioRoutePathControllerTest, ResetOfANeverAppliedPathStillCallsTheLibrary) {
  AudioRoutePathController controller(kPathsFile);
  ASSERT_TRUE(controller.Reset(0));
  EXPECT_TRUE(controller.ResetPath("earpiece"));
  EXPECT_FALSE(controller.ResetPath("unknown"));
}

TEST_F(AudioRoutePathControllerTest, LibraryFailuresLeaveTheAppliedSetAsItWas) {
  platform::testing::LogCapture log;
  AudioRoutePathController controller(kPathsFile);
  ASSERT_TRUE(controller.Reset(0));
  ASSERT_TRUE(controller.ApplyPath("speaker"));

  // With writes failing, the reset returns false and the path stays in the set. The next
  // ApplyPath() still returns true because it stops at the set and never reaches the failing
  // control.
  card_->Control("Speaker Switch").FailWrites(true);
  EXPECT_FALSE(controller.ResetPath("speaker"));
  EXPECT_TRUE(log.Contains("ResetPath: speaker: false", android::base::INFO));
  EXPECT_TRUE(controller.ApplyPath("speaker"));  // still applied
  EXPECT_TRUE(log.Contains("path speaker has already applied!"));
  card_->Control("Speaker Switch").FailWrites(false);

  card_->Control("Earpiece Switch").FailWrites(true);
  EXPECT_FALSE(controller.ApplyPath("earpiece"));
  card_->Control("Earpiece Switch").FailWrites(false);
  // Taken after the failed attempt, so the larger count below belongs to the retry alone.
  const int writes = card_->Control("Earpiece Switch").WriteCount();
  EXPECT_TRUE(controller.ApplyPath("earpiece"));  // not remembered: the library is asked again
  EXPECT_GT(card_->Control("Earpiece Switch").WriteCount(), writes);
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 1);
}

TEST_F(AudioRoutePathControllerTest, ResetsEmptyTheAppliedSet) {
  AudioRoutePathController controller(kPathsFile);
  ASSERT_TRUE(controller.Reset(0));
  EXPECT_TRUE(controller.ResetAllPaths());  // nothing applied yet
  ASSERT_TRUE(controller.ApplyPath("speaker"));

  // The buffer is new on each call, so text from an earlier dump cannot match. It is a local that
  // info only points to, so the text is copied out before the lambda returns.
  auto dump = [&controller]() {
    std::stringbuf buffer;
    utils::DumpsysInfo info;
    info.buffer = &buffer;
    controller.Dump(info);
    return buffer.str();
  };
  EXPECT_NE(dump().find("Path controller applied paths:\n    speaker\n"), std::string::npos);

  // A failed Reset keeps the handle, the card and the applied set.
  EXPECT_FALSE(controller.Reset(-1));
  EXPECT_EQ(controller.card(), 0);
  EXPECT_NE(dump().find("speaker"), std::string::npos);

  EXPECT_TRUE(controller.ResetAllPaths());
  EXPECT_EQ(dump().find("speaker"), std::string::npos);

  ASSERT_TRUE(controller.ApplyPath("earpiece"));
  // Reset() on the same card is not a no-op: it drops the applied set, which would otherwise block
  // the next ApplyPath("earpiece").
  ASSERT_TRUE(controller.Reset(0));
  EXPECT_EQ(dump().find("earpiece"), std::string::npos);
  // Fresh state: applying writes the mixer again.
  card_->Control("Earpiece Switch").Set(0);
  EXPECT_TRUE(controller.ApplyPath("earpiece"));
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 1);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
