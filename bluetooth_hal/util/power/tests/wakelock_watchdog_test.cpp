/*
 * Checks the watchdog's countdown for each wake source: when it warns, when it aborts the process,
 * and how stop, pause and restart affect it. A fake clock drives the ticks, so the expected
 * remaining times are exact, and results are read from captured log lines and the anchor log. The
 * aborts are tested as death tests, one of them on the real timer thread.
 */
#include "bluetooth_hal/util/power/wakelock_watchdog.h"

#include <gtest/gtest.h>

#include <thread>

#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/testing/fake_timer_manager.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::util::power {
namespace {

using namespace std::chrono_literals;
using ::android::base::WARNING;

class WakelockWatchdogTest : public ::testing::Test {
 protected:
  testing::FakeTimerManager timers_;
  platform::testing::LogCapture capture_;
  WakelockWatchdogImpl watchdog_{{}, timers_};
};

// TX has 5000 ms, so it barks at 2500 or less. Two ticks leave 3000 and stay silent; the third
// leaves 2000 and barks, and the fourth barks again with 1000.
TEST_F(WakelockWatchdogTest, BarksFromHalfTheTimeout) {
  watchdog_.Start(WakeSource::kTx);
  timers_.Advance(2000ms);
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 0u) << capture_.Dump();
  timers_.Advance(1000ms);
  EXPECT_TRUE(capture_.Contains("Bark: Watchdog BARK! WakeSource = TX, remain time = 2000ms.",
                                WARNING, "bluetooth_hal.wakelock_watchdog"));
  timers_.Advance(1000ms);
  EXPECT_TRUE(capture_.Contains("WakeSource = TX, remain time = 1000ms."));
  // The bark is the watchdog anchor's last line.
  EXPECT_EQ(debug::DebugCentral::Get().GetAnchorLog(debug::AnchorType::kWakelockWatchdog)->text,
            "Bark: Watchdog BARK! WakeSource = TX, remain time = 1000ms.");
  watchdog_.Stop(WakeSource::kTx);
  timers_.Advance(10000ms);  // stopped: no bite
}

// Half of 10000 is 5000 and the limit is inclusive: 6000 left is silent, exactly 5000 barks.
TEST_F(WakelockWatchdogTest, HciBusyBarksFrom5000Remaining) {
  watchdog_.Start(WakeSource::kHciBusy);
  timers_.Advance(4000ms);
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 0u);
  timers_.Advance(1000ms);
  EXPECT_TRUE(capture_.Contains("WakeSource = HciBusy, remain time = 5000ms."));
}

TEST_F(WakelockWatchdogTest, RestartKeepsRemainingTimeAndStopForgetsIt) {
  watchdog_.Start(WakeSource::kRx);
  timers_.Advance(2000ms);
  watchdog_.Start(WakeSource::kRx);  // still counting from the first Start
  // 5000 minus three ticks is 2000. Had the second Start reset the countdown, 4000 would be left
  // and nothing would be logged.
  timers_.Advance(1000ms);
  EXPECT_TRUE(capture_.Contains("WakeSource = RX, remain time = 2000ms."));
  watchdog_.Stop(WakeSource::kRx);
  capture_.Clear();
  watchdog_.Start(WakeSource::kRx);  // a new vote starts from the full time-out
  timers_.Advance(2000ms);
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 0u);
}

// Ticks go on during the pause but subtract nothing. The 3000 ms left at Pause are still there at
// Resume, so the next tick leaves 2000 and barks.
TEST_F(WakelockWatchdogTest, PauseFreezesTheCountdown) {
  watchdog_.Start(WakeSource::kTx);
  timers_.Advance(2000ms);
  watchdog_.Pause();
  EXPECT_TRUE(capture_.Contains("Pause: Watchdog is paused!", WARNING));
  timers_.Advance(60000ms);  // no bite while paused
  watchdog_.Resume();
  EXPECT_TRUE(capture_.Contains("Resume: Watchdog is resumed", android::base::INFO));
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 0u);
  timers_.Advance(1000ms);
  EXPECT_TRUE(capture_.Contains("WakeSource = TX, remain time = 2000ms."));
}

// Transport has 20000 ms. The 20th tick reaches zero and logs the line, and each of the 40 ticks
// after it logs once more, which makes 41. Transport also never barks on the way down.
TEST_F(WakelockWatchdogTest, LongTransportVoteNeverBites) {
  watchdog_.Start(WakeSource::kTransport);
  timers_.Advance(19000ms);
  EXPECT_EQ(capture_.Count("Long transport wakelock detected."), 0u);
  timers_.Advance(1000ms);
  EXPECT_EQ(capture_.Count("Long transport wakelock detected."), 1u);
  timers_.Advance(40000ms);
  EXPECT_EQ(capture_.Count("Long transport wakelock detected."), 41u);
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 0u);
  EXPECT_EQ(debug::DebugCentral::Get().GetAnchorLog(debug::AnchorType::kWakelockWatchdog)->text,
            "Tick: Long transport wakelock detected.");
}

using WakelockWatchdogDeathTest = WakelockWatchdogTest;

// Transport is absent because it never bites. The suite name ends in DeathTest, which makes gtest
// run it before the ordinary suites, while few threads exist.
TEST_F(WakelockWatchdogDeathTest, EachSourceBitesWithItsText) {
  struct Case {
    WakeSource source;
    std::chrono::milliseconds bites_after;
    const char* text;
  };
  const Case cases[] = {
      {WakeSource::kTx, 5000ms, "TxTimeout: wakelock watchdog BITE due to TX timeout!"},
      {WakeSource::kRx, 5000ms, "RxTimeout: wakelock watchdog BITE due to unable to complete RX!"},
      {WakeSource::kHciBusy, 10000ms, "HciTimeout: wakelock watchdog BITE due to HCI timeout!"},
      {WakeSource::kRouterTask, 5000ms,
       "RouterTaskTimeout: wakelock watchdog BITE due to Router Task timeout!"},
      {WakeSource::kInitialize, 20000ms,
       "InitializeTimeout: wakelock watchdog BITE due to initialize timeout!"},
      {WakeSource::kClose, 20000ms, "CloseTimeout: wakelock watchdog BITE due to close timeout!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    watchdog_.Start(c.source);
    timers_.Advance(c.bites_after - 1000ms);  // one tick short: alive
    // The last tick runs in a child process, so in this process the fake clock and the countdown
    // stay one tick short of the bite.
    EXPECT_DEATH(timers_.Advance(1000ms), c.text);
    // Without this, the source would still have one tick left here and would abort the test itself
    // during the next case.
    watchdog_.Stop(c.source);
  }
}

// 50 ms in ticks of 10 ms bites at the fifth tick. The 5 s sleep only keeps the child alive long
// enough; if no bite comes, the child outlives the statement and the test fails.
TEST(WakelockWatchdogRealTimeDeathTest, BitesOnTheTimerThread) {
  EXPECT_DEATH(
      {
        // Lives like the process-wide instance; ticks every 10 ms.
        auto* watchdog = new WakelockWatchdogImpl({10ms, {{WakeSource::kTx, 50}}});
        watchdog->Start(WakeSource::kTx);
        std::this_thread::sleep_for(5s);
      },
      "TxTimeout: wakelock watchdog BITE due to TX timeout!");
}

}  // namespace
}  // namespace bluetooth_hal::util::power
