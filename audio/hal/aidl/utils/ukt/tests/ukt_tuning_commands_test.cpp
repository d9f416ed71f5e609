/*
 * Checks UktTuningCommands against the simulated DSP, which is reached through the process-wide
 * UktDsp::Get(). The tests send commands through the class, then read what the DSP recorded, or
 * first plant values and replies in the DSP and check what the class hands back. Failures are
 * provoked by missing data, an unknown parameter, a DSP that is offline and a reply buffer that is
 * too small.
 */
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
  // Missing data is refused before a command is built, which is why the DSP has recorded only two
  // commands below.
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
  // A recognisable start value shows that a failed read leaves the caller's variable alone.
  int value = 99;
  EXPECT_FALSE(commands.GetParameter(input, 1, value));
  EXPECT_EQ(value, 99);
  // The last address field is the direction as a number; 1 matches kInput in the address above.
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

TEST(UktTuningCommandsTest, SetGetBulkHandsBackTheReplyWithinTheRoom) {
  platform::testing::TempRoot root;
  UktTuningCommands commands;
  const uint8_t request[] = {9, 8};
  UktDsp::Get().QueueBulkReply({1, 2, 3});
  uint8_t reply[4] = {};
  // Goes in as the room, 4, and comes back as the reply's length, 3.
  size_t reply_size = sizeof(reply);
  EXPECT_TRUE(
      commands.SetGetParameterBulk(kAmplifier, request, sizeof(request), reply, reply_size));
  EXPECT_EQ(reply_size, 3u);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{1, 2, 3}));

  UktDsp::Get().QueueBulkReply({1, 2, 3});
  // A reply of 3 bytes doesn't fit into 2, so the call must fail instead of handing back a cut
  // reply.
  reply_size = 2;
  EXPECT_FALSE(
      commands.SetGetParameterBulk(kAmplifier, request, sizeof(request), reply, reply_size));

  EXPECT_TRUE(commands.SendCommonCommand(UktTuningCommands::AddressType::kInput, 355));
  auto sent = UktDsp::Get().Commands();
  // Three, because the call that failed for lack of room is recorded too: the room is checked only
  // after the DSP has run the command.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].kind, UktCommand::Kind::kSetGetBulk);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(sent[2].kind, UktCommand::Kind::kCommon);
  EXPECT_EQ(sent[2].address.direction, 1);
  EXPECT_EQ(sent[2].value, 355);
}

TEST(UktTuningCommandsTest, AddressText) {
  EXPECT_EQ(kAmplifier.ToString(), "Address {block id = 16, component id = 29, type = Output}");
  const UktTuningCommands::Address input{139, 41, UktTuningCommands::AddressType::kInput};
  EXPECT_EQ(input.ToString(), "Address {block id = 139, component id = 41, type = Input}");
  // 7 is neither direction, so the text leaves the type out.
  const UktTuningCommands::Address odd{1, 2, static_cast<UktTuningCommands::AddressType>(7)};
  EXPECT_EQ(odd.ToString(), "Address {block id = 1, component id = 2}");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::ukt
