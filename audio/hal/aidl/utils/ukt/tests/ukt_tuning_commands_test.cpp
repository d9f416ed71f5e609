#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"

#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::ukt {
namespace {

using platform::sim::UktCommand;
using platform::sim::UktDsp;

constexpr UktTuningCommands::Address kAmplifier{16, 29, UktTuningCommands::Direction::kOutput};

TEST(UktTuningCommandsTest, CommandsReachTheDspNode) {
  platform::testing::TempRoot root;
  UktTuningCommands commands;
  EXPECT_TRUE(commands.SetParameter(kAmplifier, 7, -3));
  const uint8_t blob[] = {1, 2, 3};
  EXPECT_TRUE(commands.SetParameterBulk(kAmplifier, blob, sizeof(blob)));
  EXPECT_FALSE(commands.SetParameterBulk(kAmplifier, nullptr, 4));

  auto sent = UktDsp::Get().Commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, UktCommand::Kind::kSet);
  EXPECT_EQ(sent[0].address, (platform::sim::UktAddress{16, 29, 0}));
  EXPECT_EQ(sent[0].parameter_id, 7u);
  EXPECT_EQ(sent[0].value, -3);
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(UktTuningCommandsTest, GetParameterAnswersFromTheTable) {
  platform::testing::TempRoot root;
  UktTuningCommands commands;
  const UktTuningCommands::Address input{3, 4, UktTuningCommands::Direction::kInput};
  int value = 99;
  EXPECT_FALSE(commands.GetParameter(input, 1, value));
  EXPECT_EQ(value, 99);
  UktDsp::Get().SetParameterValue({3, 4, 1}, 1, 42);
  EXPECT_TRUE(commands.GetParameter(input, 1, value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(commands.SetParameter(input, 1, 5));
  EXPECT_TRUE(commands.GetParameter(input, 1, value));
  EXPECT_EQ(value, 5);

  UktDsp::Get().SetOnline(false);
  EXPECT_FALSE(commands.SetParameter(input, 1, 6));
  EXPECT_FALSE(commands.GetParameter(input, 1, value));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt
