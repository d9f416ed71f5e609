/*
 * Checks how the router turns activated streams and patches into an ordered series of device and
 * mixer steps. The fixture's devices, the path controller and the listener all append to one
 * shared trace, so a test can compare the complete sequence with a list. A typical test opens a
 * stream, patches it to the speaker, activates it, and then looks at the trace, the applied graph
 * or the log. Device behaviour is changed by setting result fields on the fixture's speaker before
 * activation. The last tests cover locking between threads, the dump and simulated connections.
 */
#include "audio/hal/aidl/audio/router/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/audio/state/telephony_configuration.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using testing::RouterFixture;
using testing::Trace;
using testing::TracingListener;
using testing::TracingPathController;

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() : paths_(&trace_), fixture_(&paths_, &trace_), listener_(&trace_) {
    // Device paths that the path controller claims to have. Edge paths such as "primary-playback-0
    // -> speaker" are applied in the tests without being listed here.
    paths_.supported = {"speaker", "speaker (VOICE)", "speaker-earpiece (VOICE)"};
    // One listener object takes all three kinds of events, so its entries fall between the device
    // and path steps in the order they really happen.
    router().AddRoutingGraphListener(&listener_);
    router().AddRoutingStateListener(&listener_);
    router().AddAudioPatchListener(&listener_);
  }
  Router& router() { return fixture_.router(); }
  // Primary playback patched to the speaker; the stream's config id.
  int32_t SpeakerStream(const std::string& use_case = "primary-playback") {
    // Opens and patches only; nothing is routed until the caller activates the returned id. Each
    // call also leaves one more patch in the router, which later counts depend on.
    const int32_t stream = fixture_.OpenStream(use_case);
    fixture_.SetPatch({stream}, {fixture_.PortId("speaker")});
    return stream;
  }

  // The trace comes first because the members below are built with its address and write to it for
  // as long as they live.
  Trace trace_;
  TracingPathController paths_;
  RouterFixture fixture_;
  TracingListener listener_;
};

TEST_F(RouterTest, StartAndStopOfAPlaybackFollowTheRoutingOrder) {
  const int32_t stream = SpeakerStream();
  ASSERT_TRUE(router().Activate(stream));
  // Starting works from the device to the edge: the speaker is configured, committed and enabled
  // before its own path and then the edge's path are applied. In the transfers entry "null=>x" is
  // an edge that appears, and "x=>null" one that goes away.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "configure speaker",
                           "commit device-speaker",
                           "transfers null=>primary-playback-0 -> speaker",
                           "enable speaker",
                           "apply speaker",
                           "apply primary-playback-0 -> speaker",
                           "connected primary-playback-0 -> speaker",
                           "ended",
                           "graph #1"}));
  EXPECT_EQ(router().applied_graph().id, 1);
  EXPECT_EQ(router().activated_config_ids(), std::vector<int32_t>{stream});

  trace_.clear();
  ASSERT_TRUE(router().Deactivate(stream));
  // Stopping runs the other way round: the edge is disconnected and its path reset before the
  // speaker is disabled, and the transfers entry comes after that instead of before.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "disconnecting primary-playback-0 -> speaker",
                           "reset primary-playback-0 -> speaker",
                           "reset speaker",
                           "disable speaker",
                           "transfers primary-playback-0 -> speaker=>null",
                           "ended",
                           "graph #2"}));
  // Stopping the last stream applies an empty graph, which gets its own number, 2.
  EXPECT_TRUE(router().applied_graph().edges.empty());
}

TEST_F(RouterTest, UnchangedInputAppliesNothingButAdvancesTheGraphId) {
  platform::testing::LogCapture log;
  const int32_t stream = SpeakerStream();
  ASSERT_TRUE(router().Activate(stream));
  trace_.clear();
  // Builds a second graph from the same input. It equals #1, so no device, path or listener is
  // called, not even with "graph #2", but the applied graph still takes the new number.
  EXPECT_TRUE(fixture_.Invalidate());
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(log.Contains("nothing change between graph #1 and #2", android::base::INFO));
  EXPECT_EQ(router().applied_graph().id, 2);
}

TEST_F(RouterTest, ActivationErrors) {
  platform::testing::LogCapture log;
  // An unknown id fails before anything is applied: the applied graph keeps its starting id 0 and
  // the listener hears nothing.
  EXPECT_FALSE(router().Activate(404));
  EXPECT_TRUE(log.Contains("can not find port config with id = 404", android::base::ERROR));
  EXPECT_EQ(router().applied_graph().id, 0);
  EXPECT_TRUE(trace_.empty());

  // The second id fails: the first one is taken back, unless it was
  // active before.
  const int32_t stream = SpeakerStream();
  EXPECT_FALSE(router().Activate(stream, 404));
  EXPECT_TRUE(router().activated_config_ids().empty());
  const int32_t other = SpeakerStream("deep-buffer-playback");
  ASSERT_TRUE(router().Activate(other));
  EXPECT_FALSE(router().Activate(other, 404));
  EXPECT_EQ(router().activated_config_ids(), std::vector<int32_t>{other});
  // Leaves no active stream behind for the next part.
  ASSERT_TRUE(router().Deactivate(other));

  // Activating twice counts as success; deactivating an inactive id rebuilds anyway.
  ASSERT_TRUE(router().Activate(stream));
  EXPECT_TRUE(router().Activate(stream));
  EXPECT_TRUE(log.Contains("the port config " + std::to_string(stream) + " has already activated",
                           android::base::WARNING));
  EXPECT_TRUE(router().Deactivate(stream));
  // Logs an error because the id is no longer active, yet returns true.
  EXPECT_TRUE(router().Deactivate(stream));
  EXPECT_TRUE(log.Contains("the port config was not activated " + std::to_string(stream),
                           android::base::ERROR));
}

TEST_F(RouterTest, DeviceAskingToDisconnectItsInterfaceIsConfiguredThreeTimes) {
  platform::testing::LogCapture log;
  // A standing answer: each configure call gets it, so trying again cannot help.
  fixture_.speaker_->configure_result = device::Device::kConfigureDisconnectInterface;
  const int32_t stream = SpeakerStream();
  EXPECT_FALSE(router().Activate(stream));
  // The router gives up after the third attempt, so a device that keeps asking cannot hold it in a
  // loop.
  EXPECT_EQ(fixture_.speaker_->configured,
            (std::vector<std::string>{"speaker", "speaker", "speaker"}));
  // The graph counts as applied despite the failure, and its exceptions are where the reason can
  // be read afterwards. The 1 in the message is the status the device returned.
  const RoutingGraph graph = router().applied_graph();
  EXPECT_NE(std::find(graph.exceptions.begin(), graph.exceptions.end(),
                      "Failed to config device on speaker, status = 1"),
            graph.exceptions.end());
  EXPECT_TRUE(log.Contains("end with exceptions", android::base::ERROR));
}

TEST_F(RouterTest, DeviceAskingToDisconnectItsEdgesGetsThemReconnected) {
  const int32_t music = SpeakerStream();
  ASSERT_TRUE(router().Activate(music));
  // A VoIP edge carries the voice flag: the speaker is configured anew and
  // first wants the music edge off the device.
  const int32_t voip = SpeakerStream("voip-playback");
  // A list of answers that is used up: the first configure call gets this one and the next
  // succeeds, which is why "configure speaker" appears twice below.
  fixture_.speaker_->configure_results = {device::Device::kConfigureDisconnectDevice};
  trace_.clear();
  ASSERT_TRUE(router().Activate(voip));
  // The music edge is taken down completely before the second configure and connected again before
  // the VoIP edge. The transfers entry lists it only as leaving, although it comes back. The old
  // device path "speaker" is reset before "speaker (VOICE)" is applied, as the voice flag changes
  // the path's name.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "configure speaker",
                           "disconnecting primary-playback-0 -> speaker",
                           "reset primary-playback-0 -> speaker",
                           "reset speaker",
                           "disable speaker",
                           "configure speaker",
                           "commit device-speaker",
                           "transfers primary-playback-0 -> speaker=>null "
                           "null=>voip-playback-0 -> speaker",
                           "enable speaker",
                           "apply speaker (VOICE)",
                           "apply primary-playback-0 -> speaker",
                           "connected primary-playback-0 -> speaker",
                           "apply voip-playback-0 -> speaker",
                           "connected voip-playback-0 -> speaker",
                           "ended",
                           "graph #2"}));
  // The last configuration the device saw is the shared one, so music now plays through a speaker
  // configured for voice.
  ASSERT_TRUE(fixture_.speaker_->last_config.has_value());
  EXPECT_TRUE(fixture_.speaker_->last_config->voice);
}

TEST_F(RouterTest, FailuresAreCollectedAndTheApplicationGoesOn) {
  // Two independent failures, to show that the first doesn't hide the second.
  fixture_.speaker_->enable_result = false;
  fixture_.speaker_->commit_result = false;
  const int32_t stream = SpeakerStream();
  EXPECT_FALSE(router().Activate(stream));
  // The exceptions stand in the order in which the steps ran, commit before enable. Any of them
  // makes Activate() return false.
  EXPECT_EQ(router().applied_graph().exceptions,
            (std::vector<std::string>{"Failed to commit device-speaker",
                                      "Failed to enable device on edge "
                                      "primary-playback-0 -> speaker"}));
  // The edge is connected all the same.
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "connected primary-playback-0 -> speaker"),
            trace_.end());
}

TEST_F(RouterTest, PatchesReorderActivatedIdsAndTellListeners) {
  const int32_t first = SpeakerStream();
  const int32_t second = fixture_.OpenStream("deep-buffer-playback");
  ASSERT_TRUE(router().Activate(first));
  // This stream is active but has no patch yet, so it adds no edge until SetPatch() below.
  ASSERT_TRUE(router().Activate(second));
  // Starts the count afresh, so that only the changes made by the patch calls below are seen.
  listener_.input_changes = 0;
  const int32_t patch = fixture_.SetPatch({second}, {fixture_.PortId("speaker")});
  // The ids were activated as first, second. The new patch names second, which moves it to the
  // front of the list.
  EXPECT_EQ(router().activated_config_ids(), (std::vector<int32_t>{second, first}));
  EXPECT_EQ(listener_.input_changes, 1);
  ASSERT_EQ(listener_.patches.count("speaker"), 1u);
  // Here the order is that of the patches, not of the activated ids: primary playback was patched
  // first.
  EXPECT_EQ(listener_.patches["speaker"],
            (std::vector<std::string>{"primary-playback", "deep-buffer-playback"}));

  EXPECT_TRUE(router().ResetPatch(patch));
  EXPECT_EQ(listener_.input_changes, 2);
  EXPECT_EQ(listener_.patches["speaker"], std::vector<std::string>{"primary-playback"});
  // The patch is already gone, so its id is unknown the second time.
  EXPECT_FALSE(router().ResetPatch(patch));
}

TEST_F(RouterTest, RestartByUseCasesReappliesOnlyThoseEdges) {
  const int32_t stream = SpeakerStream();
  ASSERT_TRUE(router().Activate(stream));
  trace_.clear();
  // No applied edge has this use case, so there is nothing to do, and that counts as success.
  EXPECT_TRUE(router().RestartByUseCases({"deep-buffer-playback"}));
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(router().RestartByUseCases({"primary-playback"}));
  // The same edge stands on both sides of the transfers entry, leaving and arriving, because a
  // restart is a full stop and start within one application.
  EXPECT_EQ(trace_, (Trace{"starting",
                           "disconnecting primary-playback-0 -> speaker",
                           "reset primary-playback-0 -> speaker",
                           "reset speaker",
                           "disable speaker",
                           "configure speaker",
                           "commit device-speaker",
                           "transfers primary-playback-0 -> speaker=>null "
                           "null=>primary-playback-0 -> speaker",
                           "enable speaker",
                           "apply speaker",
                           "apply primary-playback-0 -> speaker",
                           "connected primary-playback-0 -> speaker",
                           "ended"}));
  // A restart reuses the applied graph: its number stays 1, and the trace above ends without a
  // "graph" entry.
  EXPECT_EQ(router().applied_graph().id, 1);
  trace_.clear();
  // Built-in devices have no connection string.
  EXPECT_TRUE(router().ReapplyByDeviceConnections({""}));
  // The same 13 steps as in the list above, from "starting" to "ended".
  EXPECT_EQ(trace_.size(), 13u);
}

TEST_F(RouterTest, TelephonyModeAndHacReachTheBuilder) {
  TelephonyConfiguration telephony;
  // The router has to be registered before SetMode() so that it hears of the call.
  telephony.AddListener(&router());
  telephony.SetMode(AudioMode::IN_CALL);
  const int32_t stream = SpeakerStream();
  ASSERT_TRUE(router().Activate(stream));
  ASSERT_EQ(router().applied_graph().edges.size(), 1u);
  // The call mode alone turns an ordinary primary playback into a voice edge, and that selects the
  // "(VOICE)" device path checked next.
  EXPECT_TRUE(router().applied_graph().edges[0].device_extras.voice_call);
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "apply speaker (VOICE)"), trace_.end());
}

TEST_F(RouterTest, ScopedLockLetsTheStreamActivateItsOwnConfiguration) {
  const int32_t stream = SpeakerStream();
  const int32_t other = SpeakerStream("deep-buffer-playback");
  std::thread other_thread;
  {
    // Holds the router's lock in this thread and marks the stream as the one being activated,
    // until both are given up below.
    auto lock = router().RequestActivateScopedLock(stream);
    EXPECT_EQ(router().activating_config_id(), stream);
    // Another stream waits for the lock.
    other_thread = std::thread([this, other] { EXPECT_TRUE(router().Activate(other)); });
    // Without the exemption for the marked stream, this call would wait for a lock that its own
    // thread holds.
    EXPECT_TRUE(router().Activate(stream));
    // Still held here: the other stream has not come in.
    EXPECT_EQ(router().port_route_manager().patches().size(), 2u);
    // Has to run while the lock is still held, since the mark belongs to the lock's holder and
    // other threads may enter once the scope ends.
    router().ReleaseActivatingConfigId();
  }
  other_thread.join();
  // The unset value is -1, which the dump prints as "(unset)". The join above comes first, so no
  // other thread is still inside the router.
  EXPECT_EQ(router().activating_config_id(), -1);

  // Only the thread holding the scoped lock skips locking: another thread
  // naming the same configuration waits for the lock.
  const int32_t third = SpeakerStream("raw-playback");
  {
    auto lock = router().RequestActivateScopedLock(third);
    other_thread = std::thread([this, third] { EXPECT_TRUE(router().Activate(third)); });
    // Give it time to come in while the lock is held (a race for TSan if it did).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    router().ReleaseActivatingConfigId();
  }
  other_thread.join();
  // The ids stand in the order in which they were activated. Patching the third stream moved
  // nothing, because it was not active yet at that point.
  EXPECT_EQ(router().activated_config_ids(), (std::vector<int32_t>{stream, other, third}));
}

TEST_F(RouterTest, DumpShowsTheActivationStateAndTheAppliedGraph) {
  const int32_t stream = SpeakerStream();
  ASSERT_TRUE(router().Activate(stream));
  std::ostringstream text;
  utils::DumpsysInfo info;
  info.buffer = text.rdbuf();
  router().Dump(info);
  // Looks for fragments only, since the creation time differs from run to run. The numbers in
  // brackets are counts: one active id, one priority edge, no exceptions.
  for (const std::string& line :
       {std::string("Device manager:"), std::string("Router:"),
        std::string("Activating config ID: (unset)"), std::string("Active port config IDs (1):"),
        std::to_string(stream), std::string("Routing graph created at "),
        std::string("Highest priority edges (1):"),
        std::string("Exceptions when applying graph (0):")}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
  }
}

TEST_F(RouterTest, SimulatedConnectionsOnlyWithoutConnectedDevices) {
  EXPECT_TRUE(router().SetSimulatingDeviceConnection(true));
  // Setting the value it already has succeeds as well.
  EXPECT_TRUE(router().SetSimulatingDeviceConnection(true));
  EXPECT_TRUE(router().SetSimulatingDeviceConnection(false));
  // A connected external device bars switching simulation on, so the call fails and changes
  // nothing that the test would have to undo.
  fixture_.ConnectUsb("usb-headset");
  platform::testing::LogCapture log;
  EXPECT_FALSE(router().SetSimulatingDeviceConnection(true));
  EXPECT_TRUE(log.Contains("can't set the simulating connection flag to true",
                           android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
