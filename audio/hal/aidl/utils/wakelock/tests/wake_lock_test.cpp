/*
 * Runs WakeLock against files that stand in for the kernel nodes under a temporary root. Since the
 * lock appends, a file's content shows how often the name was written, which reveals repeated or
 * missing writes.
 */
#include "audio/hal/aidl/utils/wakelock/wake_lock.h"

#include <gtest/gtest.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

std::string Read(const char* path) {
  std::string text;
  EXPECT_TRUE(platform::ReadPathToString(path, &text));
  return text;
}

TEST(WakeLockTest, WritesTheNameToTheKernelNodesOnce) {
  platform::testing::TempRoot root;
  // Both files must exist beforehand, because WakeLock opens its nodes without creating them.
  root.WriteFile("/sys/power/wake_lock", "");
  root.WriteFile("/sys/power/wake_unlock", "");
  {
    WakeLock lock("aw-compress-offload-playback");
    EXPECT_TRUE(lock.Acquire());
    EXPECT_TRUE(lock.Acquire());
    EXPECT_TRUE(lock.IsHeld());
    // The name appears once although Acquire was called twice.
    EXPECT_EQ(Read("/sys/power/wake_lock"), "aw-compress-offload-playback");
    EXPECT_TRUE(lock.Release());
    EXPECT_TRUE(lock.Release());
    EXPECT_EQ(Read("/sys/power/wake_unlock"), "aw-compress-offload-playback");
    // Left held on purpose, so that the destructor has something to release.
    EXPECT_TRUE(lock.Acquire());
  }
  // Destruction released the second acquisition.
  EXPECT_EQ(Read("/sys/power/wake_unlock"),
            "aw-compress-offload-playbackaw-compress-offload-playback");
}

TEST(WakeLockTest, MissingNodeFailsWithoutCreatingIt) {
  platform::testing::TempRoot root;
  WakeLock lock("aw-x");
  EXPECT_FALSE(lock.Acquire());
  // A failed write must not count as holding the lock.
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_FALSE(platform::PathExists("/sys/power/wake_lock"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
