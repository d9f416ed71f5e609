/*
 * Tests that the processor holds back parameter blocks and sends the newest one to the simulated
 * DSP as a framed bulk command. With a period of an hour nothing goes out while a processor lives.
 * Each test therefore ends it by leaving an inner scope and looks at the captured commands
 * afterwards.
 */
#include "audio/hal/aidl/effect/ukt_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {
namespace {

using platform::sim::UktCommand;
using platform::sim::UktDsp;

// A period no test reaches: blocks go out only when the processor ends.
constexpr std::chrono::hours kNever{1};

// Id, payload size in bytes, then the payload: Frame(19, {1, 1000}) is 16 bytes holding 19, 8, 1,
// 1000.
std::vector<uint8_t> Frame(int32_t id, std::vector<int32_t> payload) {
  std::vector<uint8_t> bytes(8 + payload.size() * 4);
  const int32_t size = static_cast<int32_t>(payload.size() * 4);
  std::memcpy(bytes.data(), &id, 4);
  std::memcpy(bytes.data() + 4, &size, 4);
  std::memcpy(bytes.data() + 8, payload.data(), payload.size() * 4);
  return bytes;
}

std::vector<UktCommand> Bulks() {
  std::vector<UktCommand> bulks;
  for (auto& command : UktDsp::Get().Commands()) {
    if (command.kind == UktCommand::Kind::kBulk) bulks.push_back(command);
  }
  return bulks;
}

TEST(UktProcessorTest, SendsOnlyTheLatestBlockOfAPeriod) {
  platform::testing::TempRoot root;
  utils::ukt::UktTuningCommands tuning;
  {
    UktProcessor processor(19, 8, tuning, "ap-bass-boost", kNever);
    ASSERT_TRUE(processor.Initialize());
    for (int32_t strength = 1; strength <= 10; ++strength) {
      const int32_t block[2] = {1, strength * 100};
      EXPECT_TRUE(processor.IsParameterChanged(block));
      EXPECT_TRUE(processor.SetParameters(block));
    }
    EXPECT_TRUE(Bulks().empty());
  }
  auto bulks = Bulks();
  // Strengths 100 to 900 were overwritten while pending, so one frame with 1000 remains.
  ASSERT_EQ(bulks.size(), 1u);
  EXPECT_EQ(bulks[0].address, (platform::sim::UktAddress{14, 0, 0}));
  EXPECT_EQ(bulks[0].bytes, Frame(19, {1, 1000}));
  EXPECT_EQ(UktProcessor::kSendPeriod, std::chrono::milliseconds(150));
}

TEST(UktProcessorTest, AZeroBlockIsNoChangeAndAFailedSendIsDropped) {
  platform::testing::TempRoot root;
  utils::ukt::UktTuningCommands tuning;
  const int32_t zero[2] = {0, 0};
  const int32_t on[2] = {1, 0};
  {
    UktProcessor processor(21, 8, tuning, "ap-virtualizer", kNever);
    ASSERT_TRUE(processor.Initialize());
    // A new processor compares against zeros, so a zero block is not a change.
    EXPECT_FALSE(processor.IsParameterChanged(zero));
    // Offline before the block is set and still offline when the scope ends and the send is tried.
    UktDsp::Get().SetOnline(false);
    processor.SetParameters(on);
  }
  EXPECT_TRUE(Bulks().empty());
  // The simulated DSP is shared, so it is put back online for later tests.
  UktDsp::Get().SetOnline(true);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::effect
