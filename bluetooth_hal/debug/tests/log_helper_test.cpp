#define LOG_TAG "bluetooth_hal.test"

#include "bluetooth_hal/debug/log_helper.h"

#include <gtest/gtest.h>


#include "bluetooth_hal/debug/debug_central.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::debug {
namespace {

std::vector<std::string> Texts(const std::vector<LogEntry>& entries) {
  std::vector<std::string> texts;
  for (const auto& entry : entries) texts.push_back(entry.text);
  return texts;
}

TEST(DebugCentralTest, RingKeepsTheNewest400Lines) {
  DebugCentralImpl central;
  for (int i = 0; i < 401; ++i) central.AddLog(AnchorType::kNone, "line " + std::to_string(i));
  auto logs = central.GetHalLogs();
  ASSERT_EQ(logs.size(), 400u);
  EXPECT_EQ(logs.front().text, "line 1");
  EXPECT_EQ(logs.back().text, "line 400");
  EXPECT_EQ(logs.back().timestamp.size(), 12u) << logs.back().timestamp;  // HH:MM:SS:mmm

  for (int i = 0; i < 50; ++i) central.AddLog(AnchorType::kNone, "more");
  EXPECT_EQ(central.GetHalLogs().size(), 400u);
}

TEST(DebugCentralTest, AnchorsKeepTheirLastLine) {
  DebugCentralImpl central;
  central.AddLog(AnchorType::kNone, "plain");
  EXPECT_FALSE(central.GetAnchorLog(AnchorType::kNone).has_value());

  central.AddLog(AnchorType::kUartOpen, "open 1");
  central.AddLog(AnchorType::kUartOpen, "open 2");
  central.AddLog(AnchorType::kWakelockWatchdog, "bark");
  central.AddLog(AnchorType::kNone, "unanchored");
  EXPECT_EQ(central.GetAnchorLog(AnchorType::kUartOpen)->text, "open 2");
  EXPECT_EQ(central.GetAnchorLog(AnchorType::kWakelockWatchdog)->text, "bark");
  EXPECT_FALSE(central.GetAnchorLog(AnchorType::kUartClose).has_value());
  // Anchored lines are in the ring as well; the anchor outlives the ring.
  EXPECT_EQ(Texts(central.GetHalLogs()),
            (std::vector<std::string>{"plain", "open 1", "open 2", "bark", "unanchored"}));
  for (int i = 0; i < 400; ++i) central.AddLog(AnchorType::kNone, "filler");
  EXPECT_EQ(central.GetAnchorLog(AnchorType::kUartOpen)->text, "open 2");
}

TEST(LogHelperTest, AddsToTheRingThenLogs) {
  platform::testing::LogCapture capture;
  HAL_LOG_ANCHOR(kUartOpen, WARNING) << "Open" << ": open " << "/dev/ttySAC16";
  EXPECT_TRUE(capture.Contains("Open: open /dev/ttySAC16", android::base::WARNING,
                               "bluetooth_hal.test"));
  EXPECT_EQ(DebugCentral::Get().GetAnchorLog(AnchorType::kUartOpen)->text,
            "Open: open /dev/ttySAC16");
  EXPECT_EQ(DebugCentral::Get().GetHalLogs().back().text, "Open: open /dev/ttySAC16");
}

TEST(LogHelperTest, EmptyLineAddsAndLogsNothing) {
  platform::testing::LogCapture capture;
  const auto before = DebugCentral::Get().GetHalLogs();
  const auto anchor_before = DebugCentral::Get().GetAnchorLog(AnchorType::kUartOpen);
  { LogHelper helper(AnchorType::kUartOpen, android::base::INFO, LOG_TAG); }
  EXPECT_EQ(DebugCentral::Get().GetHalLogs(), before);
  EXPECT_EQ(DebugCentral::Get().GetAnchorLog(AnchorType::kUartOpen), anchor_before);
  EXPECT_TRUE(capture.Entries().empty()) << capture.Dump();
}

TEST(LogHelperTest, DurationTrackerAddsEntryAndExit) {
  const size_t before = DebugCentral::Get().GetHalLogs().size();
  {
    DurationTracker tracker(AnchorType::kHciInitialize, "Initialize");
    EXPECT_EQ(DebugCentral::Get().GetAnchorLog(AnchorType::kHciInitialize)->text,
              "[ IN] Initialize");
  }
  const auto logs = DebugCentral::Get().GetHalLogs();
  ASSERT_EQ(logs.size(), before + 2);
  EXPECT_EQ(logs[before].text, "[ IN] Initialize");
  EXPECT_EQ(logs[before + 1].text, "[OUT] Initialize");
  EXPECT_EQ(DebugCentral::Get().GetAnchorLog(AnchorType::kHciInitialize)->text,
            "[OUT] Initialize");
}

using LogHelperDeathTest = ::testing::Test;

TEST_F(LogHelperDeathTest, FatalLineEndsTheProcess) {
  EXPECT_DEATH(HAL_LOG(FATAL) << "Check" << ": gone", "Check: gone");
}

}  // namespace
}  // namespace bluetooth_hal::debug
