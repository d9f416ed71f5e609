/*
 * Runs the library against a simulated sound card and a temporary file root, from parsing the file
 * to the values that arrive on the card. Each test installs a new card, opens a handle with init
 * and then compares the card's controls, write counts or captured log with what the XML asks for.
 * The card description and the paths file belong together: control names, element counts and
 * ranges in one are what the expectations for the other are built on.
 */
#include "audio_route/audio_route.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

using platform::sim::SoundCard;
using platform::sim::SoundCards;

// EQ Bands starts at 50 while the paths file sets it to 10, so a test can tell an initial value
// that was written from one left alone. Route starts at Off, which the file does not initialise.
constexpr char kCard[] = R"(<sound_card number="0" name="zorbel,ukt-snd-card">
  <control name="Speaker Switch" type="bool"/>
  <control name="Earpiece Switch" type="bool"/>
  <control name="EQ Bands" type="int" count="4" min="0" max="100" value="50"/>
  <control name="Route" type="enum" value="Off"><enum>Off</enum><enum>Speaker</enum><enum>Earpiece</enum></control>
  <control name="Coefficients" type="byte" count="8"/>
</sound_card>)";

constexpr char kPaths[] = R"(<mixer>
  <ctl name="EQ Bands" value="10"/>
  <ctl name="Not On This Card" value="1"/>
  <path name="common">
    <ctl name="Coefficients" id="4" value="0x01 0x02 3"/>
  </path>
  <path name="primary-playback-0 -> speaker">
    <path name="common"/>
    <ctl name="Speaker Switch" value="1"/>
    <ctl name="EQ Bands" id="2" value="77"/>
    <ctl name="Route" value="Speaker"/>
  </path>
  <path name="earpiece">
    <ctl name="Earpiece Switch" value="1"/>
    <ctl name="Route" value="Earpiece"/>
  </path>
</mixer>)";

class AudioRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = SoundCards::Install(kCard);
    ASSERT_NE(card_, nullptr);
    root_.WriteFile("/vendor/etc/mixer_paths.xml", kPaths);
  }
  // The handle goes first, so its mixer is closed while the card is still installed. Tests that
  // expect init to fail leave ar_ null, which audio_route_free accepts.
  void TearDown() override {
    audio_route_free(ar_);
    SoundCards::Reset();
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<SoundCard> card_;
  audio_route* ar_ = nullptr;
};

TEST_F(AudioRouteTest, InitWritesInitialValuesAndSkipsUnknownControls) {
  platform::testing::LogCapture log;
  ar_ = audio_route_init(0, "/vendor/etc/mixer_paths.xml");
  ASSERT_NE(ar_, nullptr);
  // One value without an id fills all four elements.
  EXPECT_EQ(card_->Control("EQ Bands").Values(), (std::vector<int64_t>{10, 10, 10, 10}));
  // A warning, not an error: init still succeeded above.
  EXPECT_TRUE(log.Contains("mixer_paths.xml:3: <ctl name=\"Not On This Card\" value=\"1\">: "
                           "no such control",
                           android::base::WARNING));
  EXPECT_EQ(audio_route_supports_path(ar_, "earpiece"), 0);
  EXPECT_EQ(audio_route_supports_path(ar_, "headset"), -1);
}

TEST_F(AudioRouteTest, AppliedPathChangesTheCardsControlsAndResetRestoresThem) {
  ar_ = audio_route_init(0, "/vendor/etc/mixer_paths.xml");
  ASSERT_NE(ar_, nullptr);
  ASSERT_EQ(audio_route_apply_and_update_path(ar_, "primary-playback-0 -> speaker"), 0);
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 1);
  EXPECT_EQ(card_->Control("Route").Text(), "Speaker");
  // Only element 2 has the path's 77; the others keep the initial 10.
  EXPECT_EQ(card_->Control("EQ Bands").Values(), (std::vector<int64_t>{10, 10, 77, 10}));
  EXPECT_EQ(card_->Control("Coefficients").Bytes(),
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 2, 3, 0}));  // from the nested path

  // Values go back to two different sources: EQ Bands to the file's 10, not the card's 50, and
  // Route to the Off that was read from the card at init.
  ASSERT_EQ(audio_route_reset_and_update_path(ar_, "primary-playback-0 -> speaker"), 0);
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 0);
  EXPECT_EQ(card_->Control("Route").Text(), "Off");
  EXPECT_EQ(card_->Control("EQ Bands").Values(), (std::vector<int64_t>{10, 10, 10, 10}));
  EXPECT_EQ(card_->Control("Coefficients").Bytes(), std::vector<uint8_t>(8, 0));
}

TEST_F(AudioRouteTest, UpdateWritesOnlyChangedControls) {
  ar_ = audio_route_init(0, "/vendor/etc/mixer_paths.xml");
  ASSERT_NE(ar_, nullptr);
  ASSERT_EQ(audio_route_apply_and_update_path(ar_, "earpiece"), 0);
  // The count is taken after the first apply, so writes made up to then do not matter.
  int writes = card_->Control("Earpiece Switch").WriteCount();
  ASSERT_EQ(audio_route_apply_and_update_path(ar_, "earpiece"), 0);
  // The second apply leaves pending equal to active, so the update skips the control.
  EXPECT_EQ(card_->Control("Earpiece Switch").WriteCount(), writes);

  // Reset of all paths is pending until the next update.
  audio_route_reset(ar_);
  // Still the applied value, because the reset has touched only memory so far.
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 1);
  ASSERT_EQ(audio_route_update_mixer(ar_), 0);
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 0);
}

// Both kinds of failure return -1, but an unknown path stops before anything is written, while a
// refused write does not stop the rest of the update.
TEST_F(AudioRouteTest, UnknownPathAndFailedWrites) {
  ar_ = audio_route_init(0, "/vendor/etc/mixer_paths.xml");
  ASSERT_NE(ar_, nullptr);
  EXPECT_EQ(audio_route_apply_and_update_path(ar_, "headset"), -1);
  EXPECT_EQ(audio_route_reset_and_update_path(ar_, "headset"), -1);
  // Earpiece Switch comes before Route in the card's list, so Route is reached only if the update
  // goes on after the failure.
  card_->Control("Earpiece Switch").FailWrites(true);
  EXPECT_EQ(audio_route_apply_and_update_path(ar_, "earpiece"), -1);
  EXPECT_EQ(card_->Control("Route").Text(), "Earpiece");  // the other control still written
}

TEST_F(AudioRouteTest, MissingFileOrCardGivesNull) {
  EXPECT_EQ(audio_route_init(0, "/vendor/etc/absent.xml"), nullptr);
  EXPECT_EQ(audio_route_init(0, ""), nullptr);
  EXPECT_EQ(audio_route_init(0, nullptr), nullptr);
  // The file exists here, so the null comes from opening card 3; only card 0 is installed.
  EXPECT_EQ(audio_route_init(3, "/vendor/etc/mixer_paths.xml"), nullptr);
}

// Each case breaks one rule, and the expected text is a part of the logged line. Attributes appear
// in double quotes there even though the XML uses single ones, because the parser rebuilds the
// element for the message.
TEST_F(AudioRouteTest, MalformedFilesNameTheFileAndTheElement) {
  struct Case {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<mixer><ctl name='Route' value='Loud'/></mixer>",
       "bad.xml:1: <ctl name=\"Route\" value=\"Loud\">: value is not one of the control's texts"},
      {"<mixer><path name='p'><ctl name='EQ Bands' value='101'/></path></mixer>",
       "<ctl name=\"EQ Bands\" value=\"101\">: value is not an integer in 0..100"},
      {"<mixer><ctl name='EQ Bands' id='4' value='1'/></mixer>", "id out of range 0..3"},
      {"<mixer><ctl name='Coefficients' id='6' value='1 2 3'/></mixer>", "needs 1..2 bytes"},
      {"<mixer><ctl name='Coefficients' value='1 0x100'/></mixer>", "\"0x100\" is not a byte"},
      {"<mixer><ctl name='Speaker Switch'/></mixer>", "ctl without a value"},
      {"<mixer>\n<path name='a'><path name='b'/></path></mixer>",
       "bad.xml:2: <path name=\"b\">: refers to a path not defined before"},
      {"<mixer><path name='a'/><path name='a'/></mixer>", "path defined twice"},
      {"<mixer><path/></mixer>", "path without a name"},
      {"<mixer><route/></mixer>", "<route>: unknown element"},
      {"<paths/>", "bad.xml: root element must be <mixer>"},
      {"<mixer><path name='a'>", "bad.xml: not well-formed XML: line 1"},
  };
  // The same file is rewritten for each case, and a new log capture ensures that a message from an
  // earlier case cannot satisfy a later one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    platform::testing::LogCapture log;
    root_.WriteFile("/vendor/etc/bad.xml", c.xml);
    EXPECT_EQ(audio_route_init(0, "/vendor/etc/bad.xml"), nullptr);
    EXPECT_TRUE(log.Contains(c.expected, android::base::ERROR)) << log.Dump();
  }
}

TEST_F(AudioRouteTest, PathsThatExpandBeyondTheBoundAreRefused) {
  // About 1.5 KB whose paths each name the previous one twice: copied out in
  // full it would need 2^25 settings, more than 2 GB.
  std::string xml = "<mixer>\n<path name='p0'><ctl name='Speaker Switch' value='1'/></path>\n";
  // p0 holds one value and each path doubles the one before, so p17 holds 131072 and p0 to p17
  // together 262143. That is one below the bound, and the first reference inside p18 is refused.
  for (int i = 1; i <= 25; ++i) {
    const std::string previous = "<path name='p" + std::to_string(i - 1) + "'/>";
    xml += "<path name='p" + std::to_string(i) + "'>" + previous + previous + "</path>\n";
  }
  xml += "</mixer>";
  // Shows that the limit applies to the expanded size, as the file itself is tiny.
  ASSERT_LT(xml.size(), 1600u);
  root_.WriteFile("/vendor/etc/nested.xml", xml);
  platform::testing::LogCapture log;
  EXPECT_EQ(audio_route_init(0, "/vendor/etc/nested.xml"), nullptr);
  EXPECT_TRUE(log.Contains("/vendor/etc/nested.xml:", android::base::ERROR)) << log.Dump();
  EXPECT_TRUE(log.Contains("paths expand to more than 262144 control values",
                           android::base::ERROR))
      << log.Dump();
}

}  // namespace
