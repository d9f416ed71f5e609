/*
 * Checks how a routing graph is built from activated ids, port configs and patches, without
 * applying it to any device. The fixture's router only supplies the ports, sessions and patches; a
 * separate builder_ does the work, so call mode, HAC and Bluetooth flags are set on it directly. A
 * test usually patches streams to devices, builds a graph and compares its edges, written as
 * "source -> sink". It then looks at the extras, the sibling names and the edges with the highest
 * priority. Several tests cover the rules that send a stream to another device than the one its
 * patch names.
 */
#include "audio/hal/aidl/audio/router/routing_graph_builder.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioSource;
using testing::RouterFixture;
using testing::Trace;
using testing::TracingPathController;

class RoutingGraphBuilderTest : public ::testing::Test {
 protected:
  // The builder is given the fixture router's use case and device managers, so it sees the
  // sessions and connections the tests create there. It is declared after fixture_ for that
  // reason.
  RoutingGraphBuilderTest()
      : paths_(&trace_),
        fixture_(&paths_, &trace_),
        builder_(fixture_.router().use_case_manager(), fixture_.router().device_manager()) {}

  // Holds the router's mutex for the whole build, because the port configs and patches are read
  // straight from the state it guards. The edges follow the order of the activated ids, and for
  // one stream the order of the devices in its patch; the tests compare lists on that basis.
  RoutingGraph Build(const std::vector<int32_t>& activated) {
    Router& router = fixture_.router();
    std::lock_guard lock(router.mutex());
    return builder_.BuildGraph(activated, router.port_route_manager().port_configs(),
                               router.port_route_manager().patches());
  }
  // Turns edges into text, so that a failed comparison shows readable routes. The use case stands
  // on the left for playback and on the right for capture.
  static std::vector<std::string> Paths(const std::vector<Edge>& edges) {
    std::vector<std::string> paths;
    for (const Edge& edge : edges) paths.push_back(edge.ToPath());
    return paths;
  }

  Trace trace_;
  TracingPathController paths_;
  RouterFixture fixture_;
  RoutingGraphBuilder builder_;
};

TEST_F(RoutingGraphBuilderTest, PlaybackOnSpeakerGivesOneOutputEdge) {
  const int32_t stream = fixture_.OpenStream("primary-playback");
  const int32_t speaker = fixture_.PortId("speaker");
  fixture_.SetPatch({stream}, {speaker});
  RoutingGraph graph = Build({stream});
  EXPECT_EQ(graph.id, 1);
  // An ASSERT, because the next line takes a reference to the first edge.
  ASSERT_EQ(graph.edges.size(), 1u);
  const Edge& edge = graph.edges[0];
  EXPECT_EQ(edge.ToPath(), "primary-playback-0 -> speaker");
  EXPECT_EQ(edge.direction, Edge::Direction::kOutput);
  EXPECT_EQ(edge.use_case_config_id, stream);
  // The built-in speaker's port id serves as its config id, so the edge carries the very number
  // that was patched.
  EXPECT_EQ(edge.device_config_id, speaker);
  EXPECT_EQ(edge.device_extras.sample_rate, 48000);
  EXPECT_FALSE(edge.device_extras.voice_call);
  // A lone edge has no rival, so it is also the one with the highest priority.
  EXPECT_EQ(graph.highest_priority_edges, graph.edges);
  EXPECT_EQ(Build({stream}).id, 2);  // graphs are numbered
  // The patch still exists, but a patch gives no edge unless its stream is activated.
  EXPECT_TRUE(Build({}).edges.empty());
}

TEST_F(RoutingGraphBuilderTest, StreamWithoutSessionIsDropped) {
  platform::testing::LogCapture log;
  // AddConfig() makes the port config without acquiring a session, unlike OpenStream(). The edge
  // can't be built without one, so it is left out with an error while the build itself goes on.
  const int32_t stream = fixture_.AddConfig(fixture_.UseCasePortId("primary-playback"));
  fixture_.SetPatch({stream}, {fixture_.PortId("speaker")});
  EXPECT_TRUE(Build({stream}).edges.empty());
  EXPECT_TRUE(log.Contains("BuildEdge: session on primary-playback not found for config " +
                               std::to_string(stream),
                           android::base::ERROR));
}

TEST_F(RoutingGraphBuilderTest, VoipFollowsTheCallDownlinkAndCarriesTheVoiceFlag) {
  const int32_t downlink = fixture_.AcquireSession(
      "voice-call-downlink", fixture_.UseCasePortId("voice-call-downlink"));
  const int32_t earpiece = fixture_.PortId("speaker-earpiece");
  fixture_.SetPatch({downlink}, {earpiece});
  const int32_t voip = fixture_.OpenStream("voip-playback");
  // VoIP is patched to the speaker on purpose, away from the call's earpiece, so that following
  // the call shows in the result.
  fixture_.SetPatch({voip}, {fixture_.PortId("speaker")});
  builder_.set_audio_mode(AudioMode::IN_CALL);
  builder_.set_hac_enabled(true);
  RoutingGraph graph = Build({downlink, voip});
  // The VoIP edge has left the speaker for the earpiece, in both its name and, as checked in the
  // loop, its device config id.
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"voice-call-downlink-0 -> speaker-earpiece",
                                      "voip-playback-0 -> speaker-earpiece"}));
  for (const Edge& edge : graph.edges) {
    SCOPED_TRACE(edge.use_case);
    EXPECT_TRUE(edge.device_extras.voice_call);
    EXPECT_TRUE(edge.device_extras.hac);
    EXPECT_EQ(edge.device_config_id, earpiece);
  }
  // Both edges end on the same interface, so only one of them can lead there, and the call goes
  // before VoIP.
  ASSERT_EQ(graph.highest_priority_edges.size(), 1u);
  EXPECT_EQ(graph.highest_priority_edges[0].use_case, "voice-call-downlink");
  // The extras are appended to the interface name in brackets. The router's tests show names of
  // this form used as device paths.
  EXPECT_EQ(graph.highest_priority_edges[0].GetDeviceInterfaceNameWithExtras(),
            "speaker-earpiece (VOICE,HAC)");
}

TEST_F(RoutingGraphBuilderTest, CaptureSourceAndSoundTriggerMicrophones) {
  const int32_t mics = fixture_.PortId("microphones");
  const int32_t capture = fixture_.OpenStream("primary-capture", AudioSource::CAMCORDER);
  fixture_.SetPatch({mics}, {capture});
  // Patched to the same microphones as the capture above, yet the sound trigger edge comes out on
  // an interface of its own.
  const int32_t hotword = fixture_.OpenStream("sound-trigger-capture", AudioSource::HOTWORD);
  fixture_.SetPatch({mics}, {hotword});
  RoutingGraph graph = Build({capture, hotword});
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"microphones -> primary-capture-0",
                                      "sound-trigger-microphones -> sound-trigger-capture-0"}));
  // The source chosen when the stream was opened is passed on unchanged as long as there is no
  // call.
  EXPECT_EQ(graph.edges[0].device_extras.source, AudioSource::CAMCORDER);
  EXPECT_EQ(graph.edges[0].direction, Edge::Direction::kInput);

  // During a call a camcorder source becomes unprocessed.
  const int32_t downlink = fixture_.AcquireSession(
      "voice-call-downlink", fixture_.UseCasePortId("voice-call-downlink"));
  fixture_.SetPatch({downlink}, {fixture_.PortId("speaker-earpiece")});
  // The hotword stream is left out of this build and so gives no edge, although its patch is still
  // there. No audio mode is set on the builder either, so the active downlink is all that tells it
  // of a call.
  graph = Build({capture, downlink});
  ASSERT_EQ(graph.edges.size(), 2u);
  EXPECT_EQ(graph.edges[0].device_extras.source, AudioSource::UNPROCESSED);
}

TEST_F(RoutingGraphBuilderTest, OneStreamOnTwoInterfacesNamesTheSibling) {
  const int32_t usb_port = fixture_.ConnectUsb("usb-headset");
  const int32_t usb_config = fixture_.AddConfig(usb_port);
  const int32_t stream = fixture_.OpenStream("primary-playback");
  // One patch with two devices gives two edges for the same stream.
  fixture_.SetPatch({stream}, {fixture_.PortId("speaker"), usb_config});
  RoutingGraph graph = Build({stream});
  ASSERT_EQ(graph.edges.size(), 2u);
  // Each edge names the other's device, so the relation holds in both directions.
  EXPECT_EQ(graph.edges[0].sibling_device, "usb-headset");
  EXPECT_EQ(graph.edges[1].sibling_device, "speaker");
  EXPECT_EQ(graph.edges[1].ToPath(), "primary-playback-0 -> usb-headset");
  ASSERT_EQ(graph.highest_priority_edges.size(), 2u);
  // The priority edges have to carry the sibling name too. There are two of them because the edges
  // lie on different interfaces.
  EXPECT_EQ(graph.highest_priority_edges[0].sibling_device, "usb-headset");
  EXPECT_EQ(graph.highest_priority_edges[1].sibling_device, "speaker");
}

TEST_F(RoutingGraphBuilderTest, DeviceRoutingWorkarounds) {
  platform::testing::LogCapture log;
  // A call: uplink from the microphones, downlink to the earpiece.
  const int32_t uplink = fixture_.AcquireSession("voice-call-uplink",
                                                 fixture_.UseCasePortId("voice-call-uplink"));
  fixture_.SetPatch({fixture_.PortId("microphones")}, {uplink});
  // VoIP capture from the back microphones follows the uplink's device.
  const int32_t voip = fixture_.OpenStream("voip-capture", AudioSource::VOICE_COMMUNICATION);
  fixture_.SetPatch({fixture_.PortId("back-microphones")}, {voip});
  // In-call capture of session 0 records its own capture source.
  const int32_t in_call = fixture_.OpenStream("in-call-capture");
  fixture_.SetPatch({fixture_.PortId("telephony-rx")}, {in_call});
  // A USB headset while a dock is connected plays to the dock.
  const int32_t dock = fixture_.AddConfig(fixture_.ConnectUsb("usb-dock"));
  const int32_t headset = fixture_.AddConfig(fixture_.ConnectUsb("usb-headset"));
  const int32_t docked = fixture_.OpenStream("deep-buffer-playback");
  fixture_.SetPatch({docked}, {dock});
  const int32_t music = fixture_.OpenStream("primary-playback");
  fixture_.SetPatch({music}, {headset});

  // All five streams are built together, since the rules look at other active streams: VoIP
  // capture depends on the uplink, and the headset stream on the dock.
  RoutingGraph graph = Build({uplink, voip, in_call, docked, music});
  // Three streams leave their patched device: VoIP capture moves from the back microphones to the
  // uplink's, in-call capture from telephony-rx to the capture source of its own session 0, and
  // music from the headset to the dock. The uplink and the docked stream stay where they were
  // patched.
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"microphones -> voice-call-uplink-0",
                                      "microphones -> voip-capture-0",
                                      "in-call-capture-source-0 -> in-call-capture-0",
                                      "deep-buffer-playback-0 -> usb-dock",
                                      "primary-playback-0 -> usb-dock"}));
  // The replacement changes the config id as well as the name; otherwise the edge would describe
  // the dock with the headset's configuration.
  EXPECT_EQ(graph.edges[4].device_config_id, dock);
  EXPECT_TRUE(log.Contains("ApplyDeviceRoutingWorkaround: WA1 - replace VOIP capture source with " +
                               std::to_string(fixture_.PortId("microphones")),
                           android::base::INFO));
  EXPECT_TRUE(log.Contains("WA5 - replace telephony-rx with in-call-capture-source-0 for "
                           "in-call-capture use case"));
  EXPECT_TRUE(log.Contains("WA2 - replace USB device with USB dock"));
  // Both the uplink and the VoIP capture are voice edges; the uplink wins.
  ASSERT_FALSE(graph.highest_priority_edges.empty());
  EXPECT_EQ(graph.highest_priority_edges[0].use_case, "voice-call-uplink");
}

// Two rules could claim the VoIP stream here: it is patched to a headset while a dock is in use,
// and a call is active. The call's device wins and must not be replaced afterwards.
TEST_F(RoutingGraphBuilderTest, VoipRedirectedToTheCallIsNotMovedToTheDock) {
  const int32_t downlink = fixture_.AcquireSession(
      "voice-call-downlink", fixture_.UseCasePortId("voice-call-downlink"));
  const int32_t earpiece = fixture_.PortId("speaker-earpiece");
  fixture_.SetPatch({downlink}, {earpiece});
  const int32_t dock = fixture_.AddConfig(fixture_.ConnectUsb("usb-dock"));
  const int32_t headset = fixture_.AddConfig(fixture_.ConnectUsb("usb-headset"));
  // Puts an active stream on the dock, the same setup that moves music from the headset to the
  // dock in the previous test.
  const int32_t docked = fixture_.OpenStream("deep-buffer-playback");
  fixture_.SetPatch({docked}, {dock});
  const int32_t voip = fixture_.OpenStream("voip-playback");
  fixture_.SetPatch({voip}, {headset});
  RoutingGraph graph = Build({downlink, docked, voip});
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"voice-call-downlink-0 -> speaker-earpiece",
                                      "deep-buffer-playback-0 -> usb-dock",
                                      "voip-playback-0 -> speaker-earpiece"}));
}

TEST_F(RoutingGraphBuilderTest, BluetoothEnableFlagsFilterTheirDevices) {
  // Gives the Bluetooth device the profile used for USB ports, so that the fixture's USB helper
  // can connect a Bluetooth interface as well.
  fixture_.bluetooth_->profiles = {RouterFixture::UsbProfile()};
  const int32_t a2dp = fixture_.AddConfig(fixture_.ConnectUsb("bluetooth-a2dp-device"));
  const int32_t stream = fixture_.OpenStream("primary-playback");
  fixture_.SetPatch({stream}, {a2dp, fixture_.PortId("speaker")});
  // With both flags off the A2DP edge is filtered out and the speaker remains. With A2DP alone
  // both edges stay. With SCO on as well the A2DP edge goes again, so the A2DP flag is not enough
  // by itself.
  const struct {
    bool sco, a2dp;
    std::vector<std::string> paths;
  } kCases[] = {
      {false, false, {"primary-playback-0 -> speaker"}},
      {false, true, {"primary-playback-0 -> bluetooth-a2dp-device", "primary-playback-0 -> speaker"}},
      {true, true, {"primary-playback-0 -> speaker"}},  // SCO not managed by audio
  };
  for (const auto& c : kCases) {
    // Prints the two flags as digits, so the case with A2DP alone shows up as "01" in a failure.
    SCOPED_TRACE(std::to_string(c.sco) + std::to_string(c.a2dp));
    // Both flags are set in each round because the builder keeps them from one build to the next.
    builder_.set_sco_enabled(c.sco);
    builder_.set_a2dp_enabled(c.a2dp);
    EXPECT_EQ(Paths(Build({stream}).edges), c.paths);
  }
}

// Calls the filter directly with hand-made data, so neither the router nor its patches play a part
// in the result.
TEST_F(RoutingGraphBuilderTest, RemoveEdgeFundamentalDropsOnlyThatConnection) {
  using ::aidl::android::media::audio::common::AudioDeviceDescription;
  using ::aidl::android::media::audio::common::AudioDeviceType;
  using ::aidl::android::media::audio::common::AudioPortConfig;
  using ::aidl::android::media::audio::common::AudioPortDeviceExt;
  using ::aidl::android::media::audio::common::AudioPortExt;
  // Fills in just the id, the device type and the connection; the filter needs no more than that
  // to decide.
  auto device_config = [](int32_t id, AudioDeviceType type, const std::string& connection) {
    AudioPortConfig config;
    config.id = id;
    AudioPortDeviceExt ext;
    ext.device.type.type = type;
    ext.device.type.connection = connection;
    config.ext = AudioPortExt::make<AudioPortExt::Tag::device>(ext);
    return config;
  };
  // Three output devices that differ in their connection: 10 is A2DP, 11 is SCO and 12 has an
  // empty connection, as a built-in device does.
  const std::vector<AudioPortConfig> configs = {
      device_config(10, AudioDeviceType::OUT_DEVICE, AudioDeviceDescription::CONNECTION_BT_A2DP),
      device_config(11, AudioDeviceType::OUT_HEADSET, AudioDeviceDescription::CONNECTION_BT_SCO),
      device_config(12, AudioDeviceType::OUT_SPEAKER, "")};
  // The last number of each candidate is its device config id. The 1 has no entry in configs, and
  // the filter has to cope with that.
  std::vector<RoutingGraphBuilder::Candidate> candidates = {
      {Edge::Direction::kOutput, 1, 10}, {Edge::Direction::kOutput, 1, 11},
      {Edge::Direction::kOutput, 1, 12}};
  RoutingGraphBuilder::RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_A2DP,
                                             candidates);
  // The list is changed in place: 10 is gone, and 11 and 12 keep their order. SCO stays although
  // it is Bluetooth too, because the connection has to match exactly.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].device_config_id, 11);
  EXPECT_EQ(candidates[1].device_config_id, 12);
}

TEST_F(RoutingGraphBuilderTest, HiFiPlaybackSetsTheUsbDeviceSide) {
  platform::testing::LogCapture log;
  const int32_t usb_port = fixture_.ConnectUsb("usb-headset");
  const int32_t usb_config = fixture_.AddConfig(usb_port);
  const int32_t music = fixture_.OpenStream("primary-playback");
  fixture_.SetPatch({music}, {usb_config});
  const int32_t hifi = fixture_.OpenStream("hifi-playback");
  fixture_.SetPatch({hifi}, {usb_config});
  // The expected rate and format are taken from the HiFi stream's own config, so the test holds
  // whatever values the fixture gives it.
  const auto hifi_config = fixture_.router().GetPortConfig(hifi);
  ASSERT_TRUE(hifi_config.has_value());
  RoutingGraph graph = Build({music, hifi});
  ASSERT_EQ(graph.edges.size(), 2u);
  for (const Edge& edge : graph.edges) {
    SCOPED_TRACE(edge.use_case);
    // Both edges, music included, must describe the USB device with the HiFi stream's id, rate and
    // format, since they share that one device.
    EXPECT_EQ(edge.device_extras.hifi_config_id, hifi);
    EXPECT_EQ(edge.device_extras.sample_rate, hifi_config->sampleRate->value);
    EXPECT_EQ(edge.device_extras.format, *hifi_config->format);
  }
  EXPECT_TRUE(log.Contains("ApplyEdgesWorkaround: WA2 - set HiFi playback config ID " +
                           std::to_string(hifi) + " and replace the SR/CM/F for primary-playback"));
  // Without the HiFi stream the USB edge keeps its own configuration.
  graph = Build({music});
  ASSERT_EQ(graph.edges.size(), 1u);
  // The id 0 stands for no HiFi stream. The HiFi patch still exists at this point, so it is the
  // activated ids that count, and nothing is left over from the build before.
  EXPECT_EQ(graph.edges[0].device_extras.hifi_config_id, 0);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
