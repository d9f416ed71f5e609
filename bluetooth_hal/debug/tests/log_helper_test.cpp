// Checks the ring of recent log lines, the last line kept per anchor, and the logging macros and
// helpers that feed both. The DebugCentralTest cases build a DebugCentralImpl of their own and so
// start empty. The LogHelperTest cases go through the shared DebugCentral::Get(), whose lines
// outlive a single test, so they look at the newest entries or compare with a snapshot taken
// first. LogCapture shows what reached the system log, which can differ from what entered the
// ring.
#define LOG_TAG "bluetooth_hal.test"

#include "bluetooth_hal/debug/log_helper.h"

#include <gtest/gtest.h>

#include <iomanip>


#include "bluetooth_hal/debug/debug_central.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::debug {
namespace {

// Drops the timestamps, which vary between runs, so a test can compare a whole ring with literal
// texts.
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

  // The second line for the same anchor replaces the first, while the ring keeps both.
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
  // 400 fillers push the five earlier lines out of the ring, so the text found next can come only
  // from the anchor's own storage.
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
  // Whole snapshots are compared rather than sizes, because a full ring keeps its size when a line
  // is added.
  const auto before = DebugCentral::Get().GetHalLogs();
  const auto anchor_before = DebugCentral::Get().GetAnchorLog(AnchorType::kUartOpen);
  { LogHelper helper(AnchorType::kUartOpen, android::base::INFO, LOG_TAG); }
  EXPECT_EQ(DebugCentral::Get().GetHalLogs(), before);
  EXPECT_EQ(DebugCentral::Get().GetAnchorLog(AnchorType::kUartOpen), anchor_before);
  EXPECT_TRUE(capture.Entries().empty()) << capture.Dump();
}

TEST(LogHelperTest, DurationTrackerAddsEntryAndExit) {
  // Used below as the index of the first new entry, which holds only while the shared ring has
  // room for two more lines.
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

TEST(LogHelperTest, LineBelowTheLogSeverityEntersOnlyTheRing) {
  platform::testing::LogCapture capture;
  // Restores the earlier severity when the test ends, so later tests log as usual.
  android::base::ScopedLogSeverity quiet(android::base::WARNING);
  HAL_LOG(INFO) << "quiet " << 1;
  EXPECT_EQ(DebugCentral::Get().GetHalLogs().back().text, "quiet 1");
  EXPECT_EQ(capture.Count("quiet 1"), 0u) << capture.Dump();
  HAL_LOG(WARNING) << "loud " << 2;
  EXPECT_TRUE(capture.Contains("loud 2", android::base::WARNING));
}

// A value streamed into a line may log a line of its own; neither line
// inherits the other's text or format.
struct LogsWhenStreamed {};
// Runs while the outer line is still being built, so two lines are in progress on one thread.
std::ostream& operator<<(std::ostream& out, LogsWhenStreamed) {
  HAL_LOG(INFO) << "inner " << 7;
  return out << "value";
}

TEST(LogHelperTest, LinesStartCleanWhenNestedOrAfterFormatChanges) {
  // Leaves hex and the '0' fill set on its stream; the next line must still print 255 in decimal.
  HAL_LOG(INFO) << "hex " << std::hex << std::setw(4) << std::setfill('0') << 255;
  EXPECT_EQ(DebugCentral::Get().GetHalLogs().back().text, "hex 00ff");
  HAL_LOG(INFO) << "outer " << LogsWhenStreamed() << " " << 255 << " " << 1.5;
  const auto logs = DebugCentral::Get().GetHalLogs();
  ASSERT_GE(logs.size(), 2u);
  // The inner line is finished before the outer one, so it comes first in the ring.
  EXPECT_EQ(logs[logs.size() - 2].text, "inner 7");
  EXPECT_EQ(logs.back().text, "outer value 255 1.5");
}

using LogHelperDeathTest = ::testing::Test;

// EXPECT_DEATH runs the statement in a child process and matches the text against its stderr.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(LogHelperDeathTest, FatalLineEndsTheProcess) {
  EXPECT_DEATH(HAL_LOG(FATAL) << "Check" << ": gone", "Check: gone");
}

}  // namespace
}  // namespace bluetooth_hal::debug
