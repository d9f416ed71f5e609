// Checks that both logging front ends, LOG and ALOGE, end up in the capture, and that a failed
// CHECK still aborts while a capture is installed.
#define LOG_TAG "CaptureTest"

#include <android-base/logging.h>
#include <gtest/gtest.h>
#include <log/log.h>

#include <thread>

#include "platform/logcapture/log_capture.h"

namespace platform::testing {
namespace {

TEST(LogCaptureTest, RecordsSeverityTagAndMessageFromAnyThread) {
  LogCapture capture;
  LOG(WARNING) << "Start: card 0 not ready";
  // The join guarantees that the worker's entry is stored before the expectations run.
  std::thread([] { ALOGE("Worker: failed %d", 7); }).join();
  EXPECT_TRUE(capture.Contains("card 0 not ready", android::base::WARNING, "CaptureTest"));
  EXPECT_TRUE(capture.Contains("Worker: failed 7", android::base::ERROR));
  EXPECT_FALSE(capture.Contains("card 0 not ready", android::base::ERROR));
  EXPECT_EQ(capture.Count("failed"), 1u);
  capture.Clear();
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(LogCaptureDeathTest, FatalChecksStayFatal) {
  // The statement runs in a child process, whose stderr must contain the text, so this also covers
  // the forwarding.
  EXPECT_DEATH(
      {
        LogCapture capture;
        CHECK(false) << "must not happen";
      },
      "must not happen");
}

}  // namespace
}  // namespace platform::testing
