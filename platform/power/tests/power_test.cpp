/*
 * Exercises the wake-lock calls against the in-process record: return codes, whether an id is
 * held, and the order of its logged events. That record outlives a single test, so the test that
 * counts events clears it first.
 */
#include "platform/power/power.h"

#include <gtest/gtest.h>

#include "platform/power/wake_lock_state.h"

namespace platform::power {
namespace {

TEST(PowerTest, AcquireAndReleaseAreRecorded) {
  ResetWakeLocks();
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "lock_a"), 0);
  EXPECT_TRUE(IsWakeLockHeld("lock_a"));
  EXPECT_FALSE(IsWakeLockHeld("lock_b"));
  EXPECT_EQ(release_wake_lock("lock_a"), 0);
  EXPECT_FALSE(IsWakeLockHeld("lock_a"));
  EXPECT_EQ(release_wake_lock("lock_a"), -1);  // not held

  const auto events = WakeLockEvents("lock_a");
  // The failed second release is recorded too, hence three events rather than two.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, WakeLockEvent::Kind::kAcquire);
  EXPECT_EQ(events[1].kind, WakeLockEvent::Kind::kRelease);
  EXPECT_LE(events[0].time, events[1].time);
}

TEST(PowerTest, RejectsBadArguments) {
  EXPECT_EQ(acquire_wake_lock(7, "lock"), -1);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, ""), -1);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, nullptr), -1);
  EXPECT_EQ(release_wake_lock(nullptr), -1);
}

}  // namespace
}  // namespace platform::power
