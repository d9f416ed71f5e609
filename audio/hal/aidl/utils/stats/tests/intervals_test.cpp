// Tests the interval record on both clocks: pairing of Start() and Stop(), the count and age
// limits, the text, YAML and dump forms, and sorting. The tests record through the public calls
// and compare a Snapshot() or the rendered text. Exact durations are unpredictable, so the text
// checks look for the fixed parts around them.
#define LOG_TAG "ASvc::Test"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "audio/hal/aidl/utils/stats/intervals.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::stats {
namespace {

using namespace std::chrono_literals;

TEST(IntervalsTest, StopWithoutStartWarnsAndChangesNothing) {
  platform::testing::LogCapture log;
  SteadyIntervals intervals(0, {}, "ASvc::CommandWorker");
  intervals.Stop(1);
  EXPECT_TRUE(intervals.Snapshot().empty());
  EXPECT_TRUE(log.Contains("Stop: no start time, skip end time", android::base::WARNING,
                           "ASvc::CommandWorker"));
  intervals.Start();
  intervals.Stop(2);
  // The last interval is already closed, so this call only warns and the stored result stays 2.
  intervals.Stop(3);
  ASSERT_EQ(intervals.Snapshot().size(), 1u);
  EXPECT_EQ(intervals.Snapshot()[0].value, 2);
  // One warning comes from Stop(1) on the empty record and one from Stop(3).
  EXPECT_EQ(log.Count("no start time"), 2u);
}

TEST(IntervalsTest, StartTwiceKeepsOneIntervalWithTheSecondStart) {
  platform::testing::LogCapture log;
  SteadyIntervals intervals;
  intervals.Start();
  auto first = intervals.Snapshot()[0].start;
  // Lets the clock move on, so that the replaced start is strictly later than the first.
  std::this_thread::sleep_for(1ms);
  intervals.Start();
  auto kept = intervals.Snapshot();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_GT(kept[0].start, first);
  EXPECT_FALSE(kept[0].bounded());
  EXPECT_TRUE(log.Contains("Start: last not bounded, replace start time", android::base::WARNING));
}

TEST(IntervalsTest, CountAndAgeLimits) {
  SteadyIntervals intervals(10);
  // Results 0 to 10 are recorded; the eleventh Start() brings the size to 11 and drops the front
  // entry.
  for (int i = 0; i < 11; ++i) {
    intervals.Start();
    intervals.Stop(i);
  }
  auto kept = intervals.Snapshot();
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept.front().value, 1);  // the oldest (0) went

  SteadyIntervals aged(0, 1s);
  aged.Start();
  aged.Stop(1);
  aged.Start();  // still open
  // Drop() takes the time to compare with, so ageing is tested without sleeping. At about 0.5 s
  // the closed interval is within the 1 s limit; at about 2 s it is past it and goes.
  aged.Drop(std::chrono::steady_clock::now() + 500ms);
  EXPECT_EQ(aged.Snapshot().size(), 2u);
  aged.Drop(std::chrono::steady_clock::now() + 2s);
  ASSERT_EQ(aged.Snapshot().size(), 1u);  // the open one stays
  EXPECT_FALSE(aged.Snapshot()[0].bounded());
}

TEST(IntervalsTest, TextsListTheIntervals) {
  SteadyIntervals intervals;
  intervals.Start();
  intervals.Stop(7);
  intervals.Start();
  const std::string text = intervals.ToString();
  // ToString() lists the newest first, so the open interval leads; rfind() with position 0 tests
  // for a prefix.
  EXPECT_EQ(text.rfind("[not bounded], [", 0), 0u) << text;
  EXPECT_NE(text.find(" us, 7]"), std::string::npos) << text;

  const std::string yaml = intervals.ToYaml(true);
  EXPECT_NE(yaml.find("- Diff(us): "), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("  Result: 7"), std::string::npos) << yaml;
  const std::string flow = intervals.ToYaml(false);
  EXPECT_EQ(flow.rfind("[{Diff(us): ", 0), 0u) << flow;
  // YAML runs oldest first, so the closed interval with its result precedes the open one, which
  // has no Result key.
  EXPECT_NE(flow.find(", Result: 7}, {Diff(us): "), std::string::npos) << flow;
  EXPECT_TRUE(platform::testing::ParsesAsYaml(yaml));
  EXPECT_TRUE(platform::testing::ParsesAsYaml(flow));

  std::stringbuf out;
  dumpsys::DumpsysInfo info{&out, 0, {}};
  intervals.Dump(info);
  auto lines = out.str();
  EXPECT_NE(lines.find(" ms 7\n"), std::string::npos) << lines;
  // The open interval has no end to print, so NOW stands there and the duration runs up to the
  // time of the dump.
  EXPECT_NE(lines.find(" - NOW, duration = "), std::string::npos) << lines;
}

TEST(IntervalsTest, SystemClockDumpPrintsLocalTime) {
  SystemIntervals intervals(0, {}, "ASvc::Services");
  intervals.Start();
  intervals.Stop();
  std::stringbuf out;
  dumpsys::DumpsysInfo info{&out, 0, {"ASvc::Services"}};
  intervals.Dump(info);
  EXPECT_EQ(out.str().front(), '[');
  std::ostringstream streamed;
  streamed << ToStreamable(SystemTimeUs{});
  EXPECT_EQ(streamed.str(), ToString(SystemTimeUs{}));
  out.str("");
  // The filter now names a different tag from the record's own, so the dump writes nothing.
  info.filter = {"ASvc::Effect"};
  intervals.Dump(info);
  EXPECT_EQ(out.str(), "");
}

TEST(IntervalsTest, SortOrdersByEndThenStart) {
  SteadyIntervals intervals;
  intervals.Start();
  intervals.Stop(1);
  intervals.Start();
  intervals.Stop(2);
  // The intervals were recorded in time order, so sorting must leave the first one, with result 1,
  // in front.
  intervals.Sort();
  auto kept = intervals.Snapshot();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_LE(kept[0].end, kept[1].end);
  EXPECT_EQ(kept[0].value, 1);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::stats
