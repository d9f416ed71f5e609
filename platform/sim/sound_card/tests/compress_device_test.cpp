/*
 * Checks simulated compressed-audio devices in two ways: through card descriptions, where
 * installing and removing a card makes and deletes the device nodes, and directly, by driving one
 * device through open, write, start, pause and resume.
 */
#include <gtest/gtest.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace platform::sim {
namespace {

TEST(CompressDeviceTest, DescribedDevicesGetNodesThatGoWithTheCard) {
  platform::testing::TempRoot root;
  std::string error;
  auto card = SoundCards::Install(R"(<sound_card number="2" id="ukt">
    <compress device="6"/><compress device="9"/>
  </sound_card>)", &error);
  ASSERT_NE(card, nullptr) << error;
  EXPECT_EQ(card->Compress(9).NodeName(), "comprC2D9");
  EXPECT_EQ(card->SharedCompress(7), nullptr);
  EXPECT_TRUE(PathExists("/dev/snd/comprC2D6"));
  EXPECT_TRUE(SoundCards::Remove(2));
  EXPECT_FALSE(PathExists("/dev/snd/comprC2D6"));

  // A repeated device number, a missing one and 256 must be refused, with an error that quotes the
  // offending element.
  for (const char* bad : {R"(<sound_card number="3"><compress device="6"/><compress device="6"/></sound_card>)",
                          R"(<sound_card number="3"><compress/></sound_card>)",
                          R"(<sound_card number="3"><compress device="256"/></sound_card>)"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SoundCards::Install(bad, &error), nullptr);
    EXPECT_NE(error.find("<compress"), std::string::npos) << error;
  }
  SoundCards::Reset();
}

TEST(CompressDeviceTest, ConsumptionFollowsPacingAndPause) {
  CompressDevice device(0, {6});
  EXPECT_EQ(device.Write("x", 1), -EBADFD);
  CompressDevice::OpenConfig config;
  config.fragment_size = 8;
  config.fragments = 2;
  ASSERT_EQ(device.Open(config), 0);
  EXPECT_EQ(device.Open(config), -EBUSY);
  // The buffer holds 8 * 2 = 16 bytes, so 16 of the 19 offered bytes are taken and the rest is
  // left to the caller.
  EXPECT_EQ(device.Write("0123456789abcdefXYZ", 19), 16);
  EXPECT_EQ(device.Queued(), 16u);
  ASSERT_EQ(device.Start(), 0);
  EXPECT_EQ(device.Queued(), 0u);  // immediate pacing
  ASSERT_EQ(device.Pause(), 0);
  EXPECT_EQ(device.Write("abcd", 4), 4);
  EXPECT_EQ(device.Queued(), 4u);  // paused: nothing consumed
  ASSERT_EQ(device.Resume(), 0);
  EXPECT_EQ(device.Queued(), 0u);
  // Written() keeps consumed bytes too: 16 + 4 = 20.
  EXPECT_EQ(device.Written().size(), 20u);
}

}  // namespace
}  // namespace platform::sim
