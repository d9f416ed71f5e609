/*
 * Checks the recorder against real files below a temporary root, comparing the returned counts
 * with the contents read back after Stop().
 */
#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"

#include <gtest/gtest.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {
namespace {

TEST(PcmRecorderTest, RecordsBurstsWhileStartedUpToTheLimit) {
  platform::testing::TempRoot root;
  root.MakeDir("/data/vendor/audio");
  PcmRecorder recorder("/data/vendor/audio/primary-playback.pcm", 6);
  EXPECT_EQ(recorder.Record("ab", 2), 0u);  // not started
  ASSERT_TRUE(recorder.Start());
  EXPECT_EQ(recorder.Record("abcd", 4), 4u);
  // The limit is 6 and 4 bytes are used, so only "ef" fits; the next burst finds no room and
  // returns 0.
  EXPECT_EQ(recorder.Record("efgh", 4), 2u);
  EXPECT_EQ(recorder.Record("ij", 2), 0u);
  EXPECT_EQ(recorder.recorded_bytes(), 6u);
  recorder.Stop();
  std::string text;
  ASSERT_TRUE(platform::ReadPathToString("/data/vendor/audio/primary-playback.pcm", &text));
  EXPECT_EQ(text, "abcdef");

  ASSERT_TRUE(recorder.Start());  // a new recording replaces the old one
  EXPECT_EQ(recorder.Record("xy", 2), 2u);
  recorder.Stop();
  ASSERT_TRUE(platform::ReadPathToString("/data/vendor/audio/primary-playback.pcm", &text));
  EXPECT_EQ(text, "xy");
}

TEST(PcmRecorderTest, UnwritableFolderFailsToStart) {
  platform::testing::TempRoot root;
  // The temporary root has no /data/absent folder, and Start() is expected to fail rather than
  // create it. Record() then behaves as if the recorder had never been started.
  PcmRecorder recorder("/data/absent/x.pcm", 100);
  EXPECT_FALSE(recorder.Start());
  EXPECT_EQ(recorder.Record("ab", 2), 0u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
