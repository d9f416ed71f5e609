/*
 * Drives Timer with a hand-moved clock, so the elapsed times are exact and no test sleeps. Both
 * tests also misuse the timer and check that it logs an error and keeps its measurement.
 */
#include "audio/hal/aidl/utils/timer/timer.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/utils/timer/testing/fake_clock.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, MeasuresWholeMillisecondsAndKeepsThemAfterStop) {
  testing::FakeSteadyClock clock;
  Timer timer(clock.AsClock());
  timer.Start();
  clock.Advance(1500ms);
  timer.Stop();
  EXPECT_EQ(timer.GetElapsedMs(), 1500);
  EXPECT_FALSE(timer.IsStarted());

  platform::testing::LogCapture logs;
  // The second Stop returns before it reads the clock, so the 1500 ms of the finished run survive.
  timer.Stop();
  EXPECT_TRUE(logs.Contains("Stop: timer isn't started", android::base::ERROR));
  EXPECT_EQ(timer.GetElapsedMs(), 1500);
}

TEST(TimerTest, StartWhileRunningKeepsTheFirstStart) {
  testing::FakeSteadyClock clock;
  Timer timer(clock.AsClock());
  timer.Start();
  clock.Advance(200ms);
  platform::testing::LogCapture logs;
  timer.Start();
  EXPECT_TRUE(logs.Contains("Start: timer already started.", android::base::ERROR));
  clock.Advance(300ms);
  timer.Stop();
  // 200 + 300 = 500 ms; had the second Start taken effect, only 300 would be counted.
  EXPECT_EQ(timer.GetElapsedMs(), 500);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
