/*
 * Drives a RestartWorker through its public calls with a fake exit and a recorded sleep, so a
 * restart can be seen without ending the test process or pausing for real. The fixture tests hold
 * a restart back with active streams or routing edges, then release it, stop the worker or read
 * its dump. The worker reports through the captured log, the fake exit's counter and the recorded
 * sleeps. The last test runs the real SystemExit in a death test instead.
 */
#include "audio/hal/aidl/services/extension/restart_worker.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "audio/hal/aidl/audio/router/routing_graph.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/services/extension/testing/fake_system_exit.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {
namespace {

using audio::device::testing::DumpText;
using testing::FakeSystemExit;

// A count of 0 gives an empty graph, which is how a test reports that routing has ended.
audio::RoutingGraph GraphWithEdges(int count) {
  audio::RoutingGraph graph;
  for (int i = 0; i < count; ++i) {
    audio::Edge edge;
    edge.use_case = "primary-playback";
    graph.AddEdge(edge);
  }
  return graph;
}

class RestartWorkerTest : public ::testing::Test {
 protected:
  platform::testing::LogCapture log_;
  FakeSystemExit exit_;
  // Guards sleeps_: the worker's sleep function writes it under this lock, and the test that
  // compares it takes the lock too.
  std::mutex sleeps_mutex_;
  std::vector<std::chrono::milliseconds> sleeps_;
  // Declared last so that it is destroyed first: its sleep function captures this and uses the
  // mutex and vector above.
  RestartWorker worker_{exit_, [this](std::chrono::milliseconds duration) {
                          std::lock_guard lock(sleeps_mutex_);
                          sleeps_.push_back(duration);
                        }};
};

// The task waits for playback to end, pauses 500 ms first, and exits once
// for every request made before it ran.
TEST_F(RestartWorkerTest, ExitsOnceAfterPlaybackEnds) {
  worker_.SetHasActiveStreams(true);
  worker_.RequestRestart("vendor.zorbel.quenlith.audio.extension.IDcHandler", "VOIP_ROLLBACL_FM");
  worker_.RequestRestart("vendor.zorbel.quenlith.audio.extension.IFerulHandler", "RESOURCE");
  EXPECT_EQ(exit_.exits(), 0);
  EXPECT_TRUE(log_.Contains("requester vendor.zorbel.quenlith.audio.extension.IDcHandler, "
                            "reason VOIP_ROLLBACL_FM",
                            android::base::INFO));

  worker_.SetHasActiveStreams(false);
  ASSERT_TRUE(exit_.WaitForExit());
  worker_.Stop();
  EXPECT_EQ(exit_.exits(), 1);
  {
    std::lock_guard lock(sleeps_mutex_);
    // One entry for two requests shows that they shared a single pause.
    EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)});
  }
  // Both requests are logged on their own although they lead to one exit.
  EXPECT_EQ(log_.Count("restart the HAL due to [requester: "), 2u) << log_.Dump();
  EXPECT_TRUE(log_.Contains("reason: RESOURCE, time: [", android::base::INFO));
}

TEST_F(RestartWorkerTest, RoutingEdgesHoldTheRestart) {
  worker_.OnRoutingGraphChanged(GraphWithEdges(2));
  worker_.RequestRestart("r", "s");
  EXPECT_EQ(exit_.exits(), 0);
  worker_.OnRoutingGraphChanged(GraphWithEdges(0));
  EXPECT_TRUE(exit_.WaitForExit());
}

TEST_F(RestartWorkerTest, StopEndsAWaitingTaskWithoutExit) {
  worker_.SetHasActiveStreams(true);
  worker_.RequestRestart("r", "s");
  worker_.Stop();
  EXPECT_EQ(exit_.exits(), 0);
  // Requests after Stop start nothing.
  worker_.SetHasActiveStreams(false);
  // With the streams flag cleared, only the earlier Stop can keep this request from leading to an
  // exit.
  worker_.RequestRestart("r", "again");
  worker_.Stop();
  EXPECT_EQ(exit_.exits(), 0);
}

TEST_F(RestartWorkerTest, DumpListsFlagsAndRequests) {
  worker_.SetHasActiveStreams(true);
  worker_.OnRoutingGraphChanged(GraphWithEdges(1));
  EXPECT_EQ(DumpText(worker_),
            "Restart worker:\n  Has active routing edges:1\n  Has active streams:1\n"
            "  Requests(0):\n");
  worker_.RequestRestart("a", "b");
  worker_.RequestRestart("c", "d");
  const std::string dump = DumpText(worker_);
  // The times vary, so the pattern takes any non-empty text up to the closing bracket; the order
  // of the two requests is fixed.
  EXPECT_TRUE(std::regex_search(
      dump, std::regex("  Requests\\(2\\):\n    \\[requester: a, reason: b, time: \\[[^\\]]+\\]\\]\n"
                       "    \\[requester: c, reason: d, time: \\[[^\\]]+\\]\\]\n$")))
      << dump;
}

TEST(SystemExitTest, EndsTheProcessWithStatusZero) {
  // This style runs the test binary afresh for the child process, which avoids forking while other
  // threads run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(internal::SystemExit::Instance().Exit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
