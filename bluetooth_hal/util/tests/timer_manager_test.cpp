/*
 * Exercises timer ordering, cancelling, re-arming and rescheduling on the real manager
 * implementation. Most tests use real time with short delays and poll until the callbacks have
 * run; two inject a hand-moved clock to control exactly when a deadline is reached. Callbacks run
 * outside the test's thread, so results pass through a locked recorder, an atomic or a promise.
 */
#include "bluetooth_hal/util/timer_manager.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::util {
namespace {

using namespace std::chrono_literals;

// Waits for `predicate` up to 5 s, polling every millisecond.
template <typename Predicate>
bool WaitFor(Predicate predicate) {
  // This limit uses real time even in tests that give the manager a fake clock, so a stuck timer
  // fails the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A steady clock that moves only when the test says so.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
  }
  void Advance(std::chrono::milliseconds by) { now_ms_ += by.count(); }

 private:
  // Atomic because the test advances it while the manager may be reading it from another thread.
  std::atomic<int64_t> now_ms_{1000000};
};

// Collects the names of fired timers in the order they ran. The callbacks hold a pointer to it, so
// it must outlive any timer that can still fire.
class Recorder {
 public:
  std::function<void()> Callback(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> lock(mutex_);
      fired_.push_back(name);
    };
  }
  std::vector<std::string> Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> fired_;
};

TEST(TimerManagerTest, TimersFireInDeadlineOrder) {
  TimerManagerImpl manager;
  Recorder recorder;
  Timer late(manager), early(manager), middle(manager);
  ASSERT_TRUE(manager.Schedule(&late, recorder.Callback("late"), 60ms));
  ASSERT_TRUE(manager.Schedule(&early, recorder.Callback("early"), 10ms));
  ASSERT_TRUE(manager.Schedule(&middle, recorder.Callback("middle"), 30ms));
  EXPECT_TRUE(manager.IsScheduled(&middle));
  ASSERT_TRUE(WaitFor([&] { return recorder.Fired().size() == 3; }));
  // The scheduling order was late, early, middle, so this result can come only from sorting by
  // deadline.
  EXPECT_EQ(recorder.Fired(), (std::vector<std::string>{"early", "middle", "late"}));
  EXPECT_FALSE(manager.IsScheduled(&middle));
}

TEST(TimerManagerTest, SameDeadlineRunsInAddressOrder) {
  // Declared before the manager, which holds a reference to it through the lambda, so that it is
  // destroyed afterwards.
  FakeClock clock;
  TimerManagerImpl manager([&] { return clock.Now(); });
  Recorder recorder;
  // An array guarantees rising addresses, which separate local variables would not.
  Timer timers[3] = {Timer(manager), Timer(manager), Timer(manager)};
  // Scheduled in reverse; the clock does not move, so all deadlines are equal.
  ASSERT_TRUE(manager.Schedule(&timers[2], recorder.Callback("2"), 5ms));
  ASSERT_TRUE(manager.Schedule(&timers[0], recorder.Callback("0"), 5ms));
  ASSERT_TRUE(manager.Schedule(&timers[1], recorder.Callback("1"), 5ms));
  // Moves the clock past the shared deadline, 5 ms after its start, so all three timers become due
  // together.
  clock.Advance(10ms);
  ASSERT_TRUE(WaitFor([&] { return recorder.Fired().size() == 3; }));
  EXPECT_EQ(recorder.Fired(), (std::vector<std::string>{"0", "1", "2"}));
}

// The wake-up follows real time but the decision to run follows the injected clock, so a wake-up
// before the deadline must leave the timer scheduled.
TEST(TimerManagerTest, EarlyWakeUpReArmsInsteadOfRunning) {
  FakeClock clock;
  TimerManagerImpl manager([&] { return clock.Now(); });
  Recorder recorder;
  Timer timer(manager);
  ASSERT_TRUE(manager.Schedule(&timer, recorder.Callback("t"), 5ms));
  std::this_thread::sleep_for(30ms);  // the descriptor fires; the fake clock says "not yet"
  EXPECT_TRUE(recorder.Fired().empty());
  EXPECT_TRUE(manager.IsScheduled(&timer));
  // Brings the clock exactly to the deadline, which shows that a timer is due when the two are
  // equal.
  clock.Advance(5ms);
  ASSERT_TRUE(WaitFor([&] { return recorder.Fired().size() == 1; }));
}

// Zero is an edge case because an armed time of zero also means disarmed, as the cancel test
// shows; the callback must still run.
TEST(TimerManagerTest, ZeroDelayRunsAtOnce) {
  TimerManagerImpl manager;
  Recorder recorder;
  Timer timer(manager);
  ASSERT_TRUE(manager.Schedule(&timer, recorder.Callback("now"), 0ms));
  ASSERT_TRUE(WaitFor([&] { return recorder.Fired().size() == 1; }));
}

TEST(TimerManagerTest, CancelStopsTheTimerAndDisarms) {
  platform::testing::LogCapture capture;
  TimerManagerImpl manager;
  Recorder recorder;
  Timer only(manager);
  // Ten seconds is long enough that the timer cannot fire during the checks, and the 9 s bound
  // leaves room for a slow machine.
  ASSERT_TRUE(manager.Schedule(&only, recorder.Callback("only"), 10s));
  EXPECT_GT(manager.ArmedTimeForTesting(), 9s);
  EXPECT_TRUE(manager.Cancel(&only));
  EXPECT_FALSE(manager.IsScheduled(&only));
  EXPECT_EQ(manager.ArmedTimeForTesting(), 0ns);

  // Cancelling a timer that is no longer scheduled returns false and logs an error.
  EXPECT_FALSE(manager.Cancel(&only));
  EXPECT_TRUE(capture.Contains("Cancel: Timer not found: 0x", android::base::ERROR));

  // Cancelling the earliest re-arms for the next one.
  Timer first(manager), second(manager);
  ASSERT_TRUE(manager.Schedule(&first, recorder.Callback("first"), 20ms));
  ASSERT_TRUE(manager.Schedule(&second, recorder.Callback("second"), 40ms));
  // With the 20 ms timer gone, the manager must wake for the 40 ms one; the recorder then holds
  // just "second".
  EXPECT_TRUE(manager.Cancel(&first));
  ASSERT_TRUE(WaitFor([&] { return recorder.Fired().size() == 1; }));
  EXPECT_EQ(recorder.Fired(), std::vector<std::string>{"second"});
}

TEST(TimerManagerTest, CallbackMayRescheduleItsOwnTimer) {
  TimerManagerImpl manager;
  Timer timer(manager);
  std::atomic<int> runs = 0;
  // The lambda refers to tick itself by reference, so each run can schedule the same function
  // again. Runs 1 and 2 reschedule and run 3 does not, which leaves the timer idle.
  std::function<void()> tick = [&] {
    // Runs inside a callback, so this works only if the manager lets a callback call Schedule()
    // without deadlocking.
    if (++runs < 3) manager.Schedule(&timer, tick, 2ms);
  };
  ASSERT_TRUE(manager.Schedule(&timer, tick, 2ms));
  ASSERT_TRUE(WaitFor([&] { return runs == 3; }));
  EXPECT_FALSE(manager.IsScheduled(&timer));
}

TEST(TimerManagerTest, ProcessWideManagerRunsTimers) {
  // Built without a manager argument, unlike the timers above, so it uses the process-wide one.
  Timer timer;
  std::promise<void> fired;
  // A promise can be set only once, so the timer has to fire a single time.
  ASSERT_TRUE(timer.Schedule([&] { fired.set_value(); }, 5ms));
  EXPECT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace bluetooth_hal::util
