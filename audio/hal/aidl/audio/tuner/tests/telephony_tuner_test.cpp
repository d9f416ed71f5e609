/*
 * These tests drive a fake telephony tuner by hand and compare what it collects with exact
 * expected values. Routing tests feed it graphs and priority transfers, then read the updates it
 * gathered, each a pair of removed and added routes. The volume test goes through the volume
 * interface and checks both the stored list and the gain passed on. The fan-out test attaches
 * extensions that write to one shared trace, so the order between extensions is checked as well as
 * the content. The last test pins the text forms of the route configs.
 */
#include "audio/hal/aidl/audio/tuner/telephony_tuner.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio/hal/aidl/audio/tuner/testing/fake_telephony_tuner.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

using testing::FakeTelephonyTuner;
using Route = tutils::TelephonyRouteConfig;
using Update = FakeTelephonyTuner::Update;

// The two flags sit in the edge's use case extras and default to off, so a test names them only
// when echo cancelling or noise suppression matters to the route it expects.
Edge MakeEdge(const std::string& use_case, const std::string& device, bool aec = false,
              bool ns = false) {
  Edge edge;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  edge.use_case_extras.aec_attached = aec;
  edge.use_case_extras.ns_attached = ns;
  return edge;
}

RoutingGraph Graph(std::vector<Edge> edges) {
  RoutingGraph graph;
  graph.edges = std::move(edges);
  return graph;
}

// Records what the tuner fanned out, as a trace.
class RecordingExtension : public TelephonyTuner::Extension {
 public:
  // Without a parameter value the extension gives no answer to GetParameter, which lets one class
  // play both the answering and the silent extension.
  RecordingExtension(std::string name, std::vector<std::string>* trace,
                     std::optional<bool> parameter = std::nullopt)
      : name_(std::move(name)), trace_(trace), parameter_(parameter) {}
  void UpdateRouting(const std::vector<Route>& removed, const std::vector<Route>& added) override {
    // Only the sizes are recorded, so one added route and none removed reads "routing -0 +1"; the
    // routes themselves are checked in the graph tests.
    Record("routing -" + std::to_string(removed.size()) + " +" + std::to_string(added.size()));
  }
  void UpdateDspMode(DspMode mode, bool pre) override {
    Record(std::string("mode ") + ToString(mode) + (pre ? " pre" : " post"));
  }
  void UpdateSoundCardState(bool online) override { Record(online ? "online" : "offline"); }
  // The answer echoes the requested key with the fixed value, so a caller can tell that its own
  // key reached the extension.
  std::optional<Parameter> GetParameter(std::string_view key) override {
    if (!parameter_.has_value()) return std::nullopt;
    return Parameter{std::string(key), *parameter_};
  }
  void SetParameter(const Parameter& parameter) override {
    Record("set " + parameter.key + "=" + (parameter.value ? "1" : "0"));
  }
  void Notify(ProcessState state, int rate) override {
    Record("notify " + ExtensionProcessStateToString(state) + " " + std::to_string(rate));
  }
  void OnBtHearingAidChanged(bool on) override { Record(on ? "hearing aid" : "no hearing aid"); }
  // This override is const while Record is not, so it builds its entry itself. The push still
  // compiles because only the pointer is const, not the vector behind it.
  void Dump(const utils::DumpsysInfo&) const override { trace_->push_back(name_ + ": dump"); }

 private:
  // The name prefix is what makes the calling order of several extensions visible in one trace.
  void Record(const std::string& text) { trace_->push_back(name_ + ": " + text); }
  const std::string name_;
  // Borrowed from the test, which must keep the vector alive for as long as calls are delivered.
  std::vector<std::string>* const trace_;
  const std::optional<bool> parameter_;
};

TEST(TelephonyTunerTest, GraphChangesReportRemovedAndAddedRoutes) {
  FakeTelephonyTuner tuner;
  const Edge downlink = MakeEdge("voice-call-downlink", "speaker-earpiece");
  const Edge uplink = MakeEdge("voice-call-uplink", "microphones", true, false);
  // A repeated route is stored twice and removed once per copy.
  tuner.OnRoutingGraphChanged(Graph({downlink, uplink, downlink}));
  const Route downlink_route{"voice-call-downlink", "speaker-earpiece", false, false};
  const Route uplink_route{"voice-call-uplink", "microphones", true, false};
  ASSERT_EQ(tuner.updates.size(), 1u);
  // The first graph is compared with an empty state, so all three edges count as added, in graph
  // order and with the repeated downlink kept.
  EXPECT_EQ(tuner.updates[0], (Update{{}, {downlink_route, uplink_route, downlink_route}}));

  // Only the NS flag changes: one removal and one addition.
  const Edge uplink_ns = MakeEdge("voice-call-uplink", "microphones", true, true);
  tuner.updates.clear();
  tuner.OnRoutingGraphChanged(Graph({uplink_ns}));
  ASSERT_EQ(tuner.updates.size(), 2u);
  // The old uplink has NS off and the new one has it on, so they are different routes. All three
  // old routes go in one update, and the addition follows in a second one.
  EXPECT_EQ(tuner.updates[0], (Update{{downlink_route, uplink_route, downlink_route}, {}}));
  EXPECT_EQ(tuner.updates[1],
            (Update{{}, {Route{"voice-call-uplink", "microphones", true, true}}}));

  // The same graph again leaves no difference, and then no update is sent at all, not even an
  // empty one.
  tuner.updates.clear();
  tuner.OnRoutingGraphChanged(Graph({uplink_ns}));
  EXPECT_TRUE(tuner.updates.empty());
}

TEST(TelephonyTunerTest, ANewHighestPriorityRouteArrivesBeforeTheGraphAndOnlyOnce) {
  FakeTelephonyTuner tuner;
  const Edge downlink = MakeEdge("voice-call-downlink", "speaker");
  const Edge voip = MakeEdge("voip-playback", "speaker");
  // The first transfer only gains an edge and the second only loses one. Just the gain is
  // reported, so a single update arrives with nothing in its removed list.
  tuner.OnHighestPriorityEdgesChanged({Transfer{nullptr, &downlink}, Transfer{&voip, nullptr}});
  ASSERT_EQ(tuner.updates.size(), 1u);
  EXPECT_EQ(tuner.updates[0],
            (Update{{}, {Route{"voice-call-downlink", "speaker", false, false}}}));
  // The downlink is already known from the transfer, so the graph that contains it adds nothing
  // and the count stays at one.
  tuner.OnRoutingGraphChanged(Graph({downlink}));
  EXPECT_EQ(tuner.updates.size(), 1u);
  tuner.OnHighestPriorityEdgesChanged({Transfer{&downlink, nullptr}});
  EXPECT_EQ(tuner.updates.size(), 1u);  // removal waits for the graph
  // The empty graph is what finally drops the downlink and brings the second update.
  tuner.OnRoutingGraphChanged(Graph({}));
  ASSERT_EQ(tuner.updates.size(), 2u);
  EXPECT_EQ(tuner.updates[1].removed.size(), 1u);
}

TEST(TelephonyTunerTest, VolumeControlStoresTheListAndAppliesTheFirstGain) {
  FakeTelephonyTuner tuner;
  VolumeControlInterface& volume = tuner;
  EXPECT_TRUE(volume.GetVolume().empty());
  platform::testing::LogCapture log;
  // An empty list is refused: the call returns false, logs an error and passes no gain on.
  EXPECT_FALSE(volume.SetVolume({}));
  EXPECT_TRUE(
      log.Contains("SetVolume: invalid gains", android::base::ERROR, "AHal::TelephonyTuner"));
  EXPECT_TRUE(tuner.voip_volumes.empty());
  // Three gains go in, but only the first, 0.25, is applied as the VoIP volume, while GetVolume
  // gives back all three.
  EXPECT_TRUE(volume.SetVolume({0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(tuner.voip_volumes, std::vector<float>{0.25f});
  EXPECT_EQ(volume.GetVolume(), (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

TEST(TelephonyTunerTest, ExtensionsHearEveryFanOutInInsertionOrder) {
  FakeTelephonyTuner tuner;
  std::vector<std::string> trace;
  tuner.AddExtension(std::make_unique<RecordingExtension>("a", &trace, true));
  // A null extension must be left out, or the deliveries below would call through it. The trace
  // then holds entries from "a" and "b" alone.
  tuner.AddExtension(nullptr);
  tuner.AddExtension(std::make_unique<RecordingExtension>("b", &trace));
  // Seven deliveries to two extensions give fourteen trace entries, "a" before "b" for each
  // delivery.
  tuner.DeliverRoutingUpdateToExtensions({}, {Route{"voip-capture", "microphones", true, true}});
  tuner.DeliverDspModeToExtensions(DspMode::kTelephony, true);
  tuner.DeliverSoundCardStateToExtensions(false);
  tuner.DeliverOnBtHearingAidChanged(true);
  tuner.NotifyToExtensions(TelephonyTuner::Extension::ProcessState::kLoaded, 16000);
  tuner.SetParametersToExtensions("vendor.key", true);
  tuner.DumpToExtensions({});
  EXPECT_EQ(trace, (std::vector<std::string>{
                       "a: routing -0 +1", "b: routing -0 +1", "a: mode Telephony pre",
                       "b: mode Telephony pre", "a: offline", "b: offline", "a: hearing aid",
                       "b: hearing aid", "a: notify Loaded 16000", "b: notify Loaded 16000",
                       "a: set vendor.key=1", "b: set vendor.key=1", "a: dump", "b: dump"}));
  // An extension without an answer adds no entry.
  auto parameters = tuner.GetParametersFromExtensions("vendor.key");
  ASSERT_EQ(parameters.size(), 1u);
  EXPECT_EQ(parameters[0].key, "vendor.key");
  EXPECT_TRUE(parameters[0].value);
  // The value 7 has no name in the enum, so the text falls back to the number itself.
  EXPECT_EQ(ExtensionProcessStateToString(static_cast<TelephonyTuner::Extension::ProcessState>(7)),
            "7");
}

TEST(RouteConfigTest, TextForms) {
  // Both flags print as 1 or 0 rather than true or false, and the capture source further down
  // prints by name.
  EXPECT_EQ(Route("voip-capture", "microphones", true, false).ToString(),
            "{use case = voip-capture, device = microphones, is_aec_enabled = 1, "
            "is_ns_enabled = 0}");
  EXPECT_EQ(tutils::CaptureRouteConfig("primary-capture", "microphones",
                                       tutils::CaptureRouteConfig::AudioSource::CAMCORDER, 2)
                .ToString(),
            "{use case = primary-capture, device = microphones, source = CAMCORDER, "
            "channel_count = 2}");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
