/*
 * Runs the tinyalsa-backed mixer against a simulated sound card and checks both directions: writes
 * made through the mixer are read back from it and, for some controls, from the card itself. Each
 * test starts with a freshly installed card 0 holding one enum, two integer controls and one byte
 * control. The mixer starts closed, so a test must open it before it can expect any success.
 */
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"

#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::mixer {
namespace {

using platform::sim::SoundCards;

class TinyalsaMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = SoundCards::Install(R"(<sound_card number="0" name="zorbel,ukt-snd-card">
      <control name="USB Mode" type="enum" value="Off"><enum>Off</enum><enum>On</enum></control>
      <control name="Mmap Record Gain" type="int" min="-300" max="0"/>
      <control name="Gains" type="int" count="2" min="0" max="100"/>
      <control name="Offload Position" type="byte" count="8"/>
    </sound_card>)");
    ASSERT_NE(card_, nullptr);
  }
  // gTest destroys the fixture's members after this call, so an open mixer_ is closed only once
  // the cards have been reset.
  void TearDown() override { SoundCards::Reset(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  TinyalsaMixer mixer_;
};

TEST_F(TinyalsaMixerTest, EveryOperationFailsWhenNotOpen) {
  // Only card 0 is installed, so opening card 4 fails and leaves the mixer closed for the calls
  // below.
  EXPECT_FALSE(mixer_.Open(4));
  EXPECT_FALSE(mixer_.IsOpen());
  EXPECT_EQ(mixer_.GetName(), std::nullopt);
  EXPECT_EQ(mixer_.GetIntegerValue("Mmap Record Gain"), std::nullopt);
  EXPECT_FALSE(mixer_.SetIntegerValue("Mmap Record Gain", -6));
  EXPECT_FALSE(mixer_.HasControl("USB Mode"));
  EXPECT_FALSE(mixer_.UpdateControls());
}

TEST_F(TinyalsaMixerTest, ReadsAndWritesControlsByName) {
  ASSERT_TRUE(mixer_.Open(0));
  EXPECT_EQ(mixer_.GetName(), "zorbel,ukt-snd-card");
  EXPECT_TRUE(mixer_.SetIntegerValue("Mmap Record Gain", -6));
  EXPECT_EQ(card_->Control("Mmap Record Gain").Value(), -6);
  EXPECT_EQ(mixer_.GetIntegerValue("Mmap Record Gain"), -6);
  // The control's range is -300 to 0, so 3 is refused.
  EXPECT_FALSE(mixer_.SetIntegerValue("Mmap Record Gain", 3));
  EXPECT_FALSE(mixer_.SetIntegerValue("No Such Control", 0));

  EXPECT_TRUE(mixer_.SetEnumValue("USB Mode", "On"));
  // "Half" is not one of the control's two texts; the refused write leaves "On" in place, as the
  // next check shows.
  EXPECT_FALSE(mixer_.SetEnumValue("USB Mode", "Half"));
  EXPECT_EQ(mixer_.GetEnumValue("USB Mode"), "On");
  EXPECT_EQ(card_->Control("USB Mode").Text(), "On");

  EXPECT_TRUE(mixer_.SetIntegerArray("Gains", {3, 4}));
  // Three values do not fit a control of two elements. The call is refused as a whole, so {3, 4}
  // is still there.
  EXPECT_FALSE(mixer_.SetIntegerArray("Gains", {1, 2, 3}));
  EXPECT_EQ(mixer_.GetIntegerArray("Gains"), (std::vector<int>{3, 4}));
  EXPECT_EQ(mixer_.GetNumValues("Gains"), 2);

  // An int64_t is 8 bytes and exactly fills the byte control; nine bytes, tried below, are one too
  // many.
  const int64_t frames = 123456789;
  EXPECT_TRUE(mixer_.SetByteArray("Offload Position", &frames, sizeof(frames)));
  int64_t back = 0;
  EXPECT_TRUE(mixer_.GetByteArray("Offload Position", &back, sizeof(back)));
  EXPECT_EQ(back, frames);
  char too_many[9] = {};
  EXPECT_FALSE(mixer_.GetByteArray("Offload Position", too_many, sizeof(too_many)));
  // One byte would fit, but the byte calls refuse a control of another type.
  EXPECT_FALSE(mixer_.GetByteArray("Gains", &back, 1));
}

TEST_F(TinyalsaMixerTest, UpdateControlsFindsControlsAddedLater) {
  ASSERT_TRUE(mixer_.Open(0));
  platform::sim::MixerControl::Description status;
  status.name = "CAL_SET_STATUS";
  status.max = 3;
  status.initial = {2};
  ASSERT_TRUE(card_->AddControl(status));
  // The open mixer keeps the control list it read at Open(), so the new control stays invisible
  // until UpdateControls().
  EXPECT_FALSE(mixer_.HasControl("CAL_SET_STATUS"));
  EXPECT_TRUE(mixer_.UpdateControls());
  EXPECT_EQ(mixer_.GetIntegerValue("CAL_SET_STATUS"), 2);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::mixer
