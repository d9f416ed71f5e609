/*
 * Checks when the system wake lock is taken and released as votes come and go. Most tests run
 * WakelockImpl and a real watchdog on a fake clock, then compare the platform's recorded lock
 * events and the captured log lines. One test uses the process-wide instance in real time, and the
 * last one uses a timer manager that hands out due callbacks, to replay a race step by step. The
 * platform's lock record is shared by the whole process, so each test starts by resetting it.
 */
#include "bluetooth_hal/util/power/wakelock.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bluetooth_hal/util/power/power_interface.h"
#include "bluetooth_hal/util/testing/fake_timer_manager.h"
#include "platform/logcapture/log_capture.h"
#include "platform/power/wake_lock_state.h"

namespace bluetooth_hal::util::power {
namespace {

using namespace std::chrono_literals;
using platform::power::IsWakeLockHeld;
using platform::power::WakeLockEvent;
using platform::power::WakeLockEvents;

// Member order matters: the watchdog and the wake lock keep references to the members before them.
// Destruction runs in reverse, so wakelock_ can still cancel its timer on timers_.
class WakelockTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::power::ResetWakeLocks(); }

  size_t Acquisitions() {
    size_t count = 0;
    for (const auto& event : WakeLockEvents(kWakelockName)) {
      // The comparison adds 1 for an acquire event and 0 for a release.
      count += event.kind == WakeLockEvent::Kind::kAcquire;
    }
    return count;
  }

  testing::FakeTimerManager timers_;
  platform::testing::LogCapture capture_;
  WakelockWatchdogImpl watchdog_{{}, timers_};
  WakelockImpl wakelock_{watchdog_, timers_};
};

// The second Acquire finds the source already voting and returns before it logs or calls the
// platform. The release step is due 100 ms after the last vote ends, so 99 ms keeps the lock and 1
// ms more drops it.
TEST_F(WakelockTest, RepeatedVoteCountsOnceAndReleaseWaits100Ms) {
  wakelock_.Acquire(WakeSource::kTx);
  wakelock_.Acquire(WakeSource::kTx);
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));
  EXPECT_EQ(capture_.Count("Wakelock VOTE for: TX"), 1u);
  wakelock_.Release(WakeSource::kTx);
  EXPECT_FALSE(wakelock_.IsAcquired());
  EXPECT_FALSE(wakelock_.IsWakeSourceAcquired(WakeSource::kTx));
  timers_.Advance(99ms);
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));
  timers_.Advance(1ms);
  EXPECT_FALSE(IsWakeLockHeld("bthal_wakelock"));
  EXPECT_TRUE(capture_.Contains("Release system wakelock", android::base::DEBUG,
                                "bluetooth_hal.wakelock"));
  EXPECT_EQ(Acquisitions(), 1u);
  // One acquire and one release: neither the repeated vote nor the ended vote added an event of
  // its own.
  EXPECT_EQ(WakeLockEvents(kWakelockName).size(), 2u);
}

// The RX vote arrives at 50 ms and cancels the release due at 100 ms. As the lock is still held,
// it is not acquired a second time.
TEST_F(WakelockTest, NewVoteWithinTheDelayKeepsTheLock) {
  wakelock_.Acquire(WakeSource::kTx);
  wakelock_.Release(WakeSource::kTx);
  timers_.Advance(50ms);
  wakelock_.Acquire(WakeSource::kRx);
  timers_.Advance(1000ms);
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));
  // Must match the text logged by WakelockImpl::Acquire letter for letter.
  EXPECT_EQ(capture_.Count("Acuqire system wakelock"), 1u);
  EXPECT_EQ(WakeLockEvents(kWakelockName).size(), 1u);  // never released
  wakelock_.Release(WakeSource::kRx);
  timers_.Advance(100ms);
  EXPECT_FALSE(IsWakeLockHeld("bthal_wakelock"));
}

TEST_F(WakelockTest, VotesAreListedAndUnvotesIgnoredForNonVoters) {
  wakelock_.Release(WakeSource::kClose);  // not voting: nothing at all
  EXPECT_TRUE(capture_.Entries().empty()) << capture_.Dump();

  wakelock_.Acquire(WakeSource::kHciBusy);
  wakelock_.Acquire(WakeSource::kTx);
  // The list follows the enum values, not the order of voting: TX is 0 and HciBusy is 2, so TX
  // comes first although it voted last.
  EXPECT_TRUE(capture_.Contains("Acquire: Wakelock VOTE for: TX, current wakelocks: [TX, HciBusy]",
                                android::base::VERBOSE));
  wakelock_.Release(WakeSource::kHciBusy);
  EXPECT_TRUE(capture_.Contains("Release: Wakelock UNVOTE for: HciBusy, current wakelocks: [TX]"));
  EXPECT_TRUE(wakelock_.IsAcquired());
  timers_.Advance(1000ms);
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));
  wakelock_.Release(WakeSource::kTx);
}

// TX starts at 5000 ms. Three ticks of 1000 ms leave 2000, which is below half, so the first bark
// comes at the third tick. If the vote's end did not stop the countdown, the next 10000 ms would
// reach zero and abort the process.
TEST_F(WakelockTest, VotesAreWatched) {
  wakelock_.Acquire(WakeSource::kTx);
  timers_.Advance(3000ms);
  EXPECT_TRUE(capture_.Contains("WakeSource = TX, remain time = 2000ms."));
  wakelock_.Release(WakeSource::kTx);
  timers_.Advance(10000ms);  // the watchdog stopped with the vote
  EXPECT_EQ(capture_.Count("Watchdog BARK!"), 1u);
}

// With a delay below 1, Release drops the lock within the call itself, so the clock need not
// advance.
TEST_F(WakelockTest, ZeroDelayReleasesAtOnce) {
  wakelock_.SetWakelockTimeout(0);
  EXPECT_TRUE(capture_.Contains("Wakelock timeout set to 0"));
  wakelock_.Acquire(WakeSource::kInitialize);
  wakelock_.Release(WakeSource::kInitialize);
  EXPECT_FALSE(IsWakeLockHeld("bthal_wakelock"));
}

TEST(WakelockRealTimeTest, ProcessWideLockReleasesAfterTheDelay) {
  platform::power::ResetWakeLocks();
  Wakelock& wakelock = Wakelock::GetWakelock();
  wakelock.Acquire(WakeSource::kRouterTask);
  // Taken before Release, so the measured gap cannot come out shorter than the real delay.
  const auto released_vote = std::chrono::steady_clock::now();
  wakelock.Release(WakeSource::kRouterTask);
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));
  // Bounds the wait, so a lock that is never released fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (IsWakeLockHeld("bthal_wakelock") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const auto events = WakeLockEvents(kWakelockName);
  // Must be an ASSERT, because the next lines index events[1].
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, WakeLockEvent::Kind::kRelease);
  EXPECT_GE(events[1].time - released_vote, 100ms);
}

// A timer manager whose due callback can be taken out before it runs, as the
// real manager's task thread does just before it waits for the wake lock.
class TakeOutTimerManager : public TimerManager {
 public:
  // The delay is ignored: a callback stays here until TakeAll or Cancel removes it. Scheduling the
  // same timer again replaces its callback.
  bool Schedule(Timer* timer, const std::function<void()>& callback,
                std::chrono::milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_[timer] = callback;
    return true;
  }
  bool Cancel(Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.erase(timer) > 0;
  }
  bool IsScheduled(Timer* timer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.contains(timer);
  }
  // Removes every scheduled callback and returns them.
  std::vector<std::function<void()>> TakeAll() {
    // The lock is gone by the time the caller runs the callbacks. They may schedule or cancel
    // timers, which would deadlock on this non-recursive mutex if it were still held.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::function<void()>> taken;
    for (auto& [timer, callback] : timers_) taken.push_back(std::move(callback));
    timers_.clear();
    return taken;
  }

 private:
  std::mutex mutex_;
  std::map<Timer*, std::function<void()>> timers_;
};

// The release timer's callback already taken out by the timer thread when a
// new first vote arrives must not release the lock under that vote.
TEST(WakelockRaceTest, LateReleaseStepKeepsTheLockOfANewVote) {
  platform::power::ResetWakeLocks();
  TakeOutTimerManager timers;
  WakelockWatchdogImpl watchdog({}, timers);
  WakelockImpl wakelock(watchdog, timers);
  wakelock.Acquire(WakeSource::kTx);
  wakelock.Release(WakeSource::kTx);
  std::vector<std::function<void()>> due = timers.TakeAll();  // release step and watchdog tick
  // The system lock is still held, so this vote makes no platform call. The release step in due
  // then finds a vote and returns without releasing.
  wakelock.Acquire(WakeSource::kRx);
  for (auto& callback : due) callback();
  EXPECT_TRUE(wakelock.IsAcquired());
  EXPECT_TRUE(IsWakeLockHeld("bthal_wakelock"));

  // The new vote's own release still happens.
  wakelock.Release(WakeSource::kRx);
  // This takes out the newly scheduled release step, which now finds no votes and drops the lock.
  for (auto& callback : timers.TakeAll()) callback();
  EXPECT_FALSE(IsWakeLockHeld("bthal_wakelock"));
}

}  // namespace
}  // namespace bluetooth_hal::util::power
