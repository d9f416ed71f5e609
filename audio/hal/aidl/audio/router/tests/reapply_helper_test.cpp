/*
 * Sends reapply requests to a ReapplyHelper bound to the fixture's router and counts how often the
 * speaker gets configured, which shows whether a request really reached the router. The
 * constructor activates one playback, so the count starts at 1 and each carried-out reapply adds
 * one. The tests compare that count with latest_completed_id() for requests that wait, requests
 * that don't, and requests dropped by a stop.
 */
#include "audio/hal/aidl/audio/router/reapply_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using testing::RouterFixture;
using testing::Trace;
using testing::TracingPathController;

class ReapplyHelperTest : public ::testing::Test {
 protected:
  ReapplyHelperTest() : paths_(&trace_), fixture_(&paths_, &trace_) {
    const int32_t stream = fixture_.OpenStream("primary-playback");
    fixture_.SetPatch({stream}, {fixture_.PortId("speaker")});
    EXPECT_TRUE(fixture_.router().Activate(stream));
    helper_.set_router(&fixture_.router());
  }
  // Runs after tests that never called Start() and after the one that already stopped the helper,
  // so Stop() has to accept both.
  ~ReapplyHelperTest() override { helper_.Stop(); }

  // Takes the router's mutex because the helper's worker may be configuring the speaker while the
  // test reads the list.
  size_t Configured() {
    std::lock_guard lock(fixture_.router().mutex());
    return fixture_.speaker_->configured.size();
  }

  // Declaration order matters: paths_ and fixture_ keep the address of trace_, and helper_ points
  // at the router inside fixture_, so each must outlive the ones below it.
  Trace trace_;
  TracingPathController paths_;
  RouterFixture fixture_;
  ReapplyHelper helper_;
};

TEST_F(ReapplyHelperTest, RejectsRequestsWithoutRouterOrNames) {
  platform::testing::LogCapture log;
  ReapplyHelper lonely;
  EXPECT_FALSE(lonely.ReapplyByUseCases({"primary-playback"}, false));
  EXPECT_TRUE(log.Contains("router is nullptr", android::base::ERROR));
  EXPECT_FALSE(helper_.ReapplyByUseCases({}, false));
  EXPECT_TRUE(log.Contains("empty use cases", android::base::ERROR));
  EXPECT_FALSE(helper_.ReapplyByDevices({}, true));
  EXPECT_TRUE(log.Contains("empty device connections", android::base::ERROR));
}

TEST_F(ReapplyHelperTest, WaitingReturnsAfterTheRestart) {
  ASSERT_TRUE(helper_.Start());
  ASSERT_EQ(Configured(), 1u);
  EXPECT_TRUE(helper_.ReapplyByUseCases({"primary-playback"}, true));
  EXPECT_EQ(helper_.latest_completed_id(), 1);
  EXPECT_EQ(Configured(), 2u);
  // The list holds one empty string, which matches the built-in speaker; this is not the empty
  // list that is rejected above.
  EXPECT_TRUE(helper_.ReapplyByDevices({""}, true));
  EXPECT_EQ(helper_.latest_completed_id(), 2);
  EXPECT_EQ(Configured(), 3u);
}

TEST_F(ReapplyHelperTest, WithoutWaitingTheWorkerCatchesUp) {
  ASSERT_TRUE(helper_.Start());
  EXPECT_TRUE(helper_.ReapplyByUseCases({"primary-playback"}, false));
  EXPECT_TRUE(helper_.ReapplyByDevices({""}, false));
  // The limit turns a hung worker into a failed expectation below instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (helper_.latest_completed_id() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(helper_.latest_completed_id(), 2);
  EXPECT_EQ(Configured(), 3u);
}

TEST_F(ReapplyHelperTest, StoppingWakesWaitersOfDroppedRequests) {
  ASSERT_TRUE(helper_.Start());
  std::thread waiter;
  {
    // The worker blocks on the router while the test holds its mutex.
    std::unique_lock router_lock(fixture_.router().mutex());
    EXPECT_TRUE(helper_.ReapplyByUseCases({"primary-playback"}, false));
    waiter = std::thread([this] {
      EXPECT_TRUE(helper_.ReapplyByUseCases({"primary-playback"}, true));
    });
    // Let the waiter queue its request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ostringstream text;
      utils::DumpsysInfo info;
      info.buffer = text.rdbuf();
      helper_.Dump(info);
      // Serves as the sign that the second request is queued; the worker cannot finish it while
      // the mutex is held.
      if (text.str().find("ID: 3") != std::string::npos) break;
    }
    // Only signals the stop. The worker may be stuck on the mutex held here, so the full Stop()
    // waits until this block has released it.
    helper_.NotifyStop();
    waiter.join();  // returns although its request was dropped
  }
  helper_.Stop();
  // The dropped request counts as completed too, although it never reached the router.
  EXPECT_EQ(helper_.latest_completed_id(), 2);
  // A request after the stop does not block either.
  EXPECT_TRUE(helper_.ReapplyByUseCases({"primary-playback"}, true));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
