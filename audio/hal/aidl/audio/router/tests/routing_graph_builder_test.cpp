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
  RoutingGraphBuilderTest()
      : paths_(&trace_),
        fixture_(&paths_, &trace_),
        builder_(fixture_.router().use_case_manager(), fixture_.router().device_manager()) {}

  RoutingGraph Build(const std::vector<int32_t>& activated) {
    Router& router = fixture_.router();
    std::lock_guard lock(router.mutex());
    return builder_.BuildGraph(activated, router.port_route_manager().port_configs(),
                               router.port_route_manager().patches());
  }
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
  ASSERT_EQ(graph.edges.size(), 1u);
  const Edge& edge = graph.edges[0];
  EXPECT_EQ(edge.ToPath(), "primary-playback-0 -> speaker");
  EXPECT_EQ(edge.direction, Edge::Direction::kOutput);
  EXPECT_EQ(edge.use_case_config_id, stream);
  EXPECT_EQ(edge.device_config_id, speaker);
  EXPECT_EQ(edge.device_extras.sample_rate, 48000);
  EXPECT_FALSE(edge.device_extras.voice_call);
  EXPECT_EQ(graph.highest_priority_edges, graph.edges);
  EXPECT_EQ(Build({stream}).id, 2);  // graphs are numbered
  EXPECT_TRUE(Build({}).edges.empty());
}

TEST_F(RoutingGraphBuilderTest, StreamWithoutSessionIsDropped) {
  platform::testing::LogCapture log;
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
  fixture_.SetPatch({voip}, {fixture_.PortId("speaker")});
  builder_.set_audio_mode(AudioMode::IN_CALL);
  builder_.set_hac_enabled(true);
  RoutingGraph graph = Build({downlink, voip});
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"voice-call-downlink-0 -> speaker-earpiece",
                                      "voip-playback-0 -> speaker-earpiece"}));
  for (const Edge& edge : graph.edges) {
    SCOPED_TRACE(edge.use_case);
    EXPECT_TRUE(edge.device_extras.voice_call);
    EXPECT_TRUE(edge.device_extras.hac);
    EXPECT_EQ(edge.device_config_id, earpiece);
  }
  ASSERT_EQ(graph.highest_priority_edges.size(), 1u);
  EXPECT_EQ(graph.highest_priority_edges[0].use_case, "voice-call-downlink");
  EXPECT_EQ(graph.highest_priority_edges[0].GetDeviceInterfaceNameWithExtras(),
            "speaker-earpiece (VOICE,HAC)");
}

TEST_F(RoutingGraphBuilderTest, CaptureSourceAndSoundTriggerMicrophones) {
  const int32_t mics = fixture_.PortId("microphones");
  const int32_t capture = fixture_.OpenStream("primary-capture", AudioSource::CAMCORDER);
  fixture_.SetPatch({mics}, {capture});
  const int32_t hotword = fixture_.OpenStream("sound-trigger-capture", AudioSource::HOTWORD);
  fixture_.SetPatch({mics}, {hotword});
  RoutingGraph graph = Build({capture, hotword});
  EXPECT_EQ(Paths(graph.edges),
            (std::vector<std::string>{"microphones -> primary-capture-0",
                                      "sound-trigger-microphones -> sound-trigger-capture-0"}));
  EXPECT_EQ(graph.edges[0].device_extras.source, AudioSource::CAMCORDER);
  EXPECT_EQ(graph.edges[0].direction, Edge::Direction::kInput);

  // During a call a camcorder source becomes unprocessed.
  const int32_t downlink = fixture_.AcquireSession(
      "voice-call-downlink", fixture_.UseCasePortId("voice-call-downlink"));
  fixture_.SetPatch({downlink}, {fixture_.PortId("speaker-earpiece")});
  graph = Build({capture, downlink});
  ASSERT_EQ(graph.edges.size(), 2u);
  EXPECT_EQ(graph.edges[0].device_extras.source, AudioSource::UNPROCESSED);
}

TEST_F(RoutingGraphBuilderTest, OneStreamOnTwoInterfacesNamesTheSibling) {
  const int32_t usb_port = fixture_.ConnectUsb("usb-headset");
  const int32_t usb_config = fixture_.AddConfig(usb_port);
  const int32_t stream = fixture_.OpenStream("primary-playback");
  fixture_.SetPatch({stream}, {fixture_.PortId("speaker"), usb_config});
  RoutingGraph graph = Build({stream});
  ASSERT_EQ(graph.edges.size(), 2u);
  EXPECT_EQ(graph.edges[0].sibling_device, "usb-headset");
  EXPECT_EQ(graph.edges[1].sibling_device, "speaker");
  EXPECT_EQ(graph.edges[1].ToPath(), "primary-playback-0 -> usb-headset");
  ASSERT_EQ(graph.highest_priority_edges.size(), 2u);
  EXPECT_EQ(graph.highest_priority_edges[0].sibling_device, "usb-headset");
  EXPECT_EQ(graph.highest_priority_edges[1].sibling_device, "speaker");
}

TEST_F(RoutingGraphBuilderTest, RemoveEdgeFundamentalDropsOnlyThatConnection) {
  using ::aidl::android::media::audio::common::AudioDeviceDescription;
  using ::aidl::android::media::audio::common::AudioDeviceType;
  using ::aidl::android::media::audio::common::AudioPortConfig;
  using ::aidl::android::media::audio::common::AudioPortDeviceExt;
  using ::aidl::android::media::audio::common::AudioPortExt;
  auto device_config = [](int32_t id, AudioDeviceType type, const std::string& connection) {
    AudioPortConfig config;
    config.id = id;
    AudioPortDeviceExt ext;
    ext.device.type.type = type;
    ext.device.type.connection = connection;
    config.ext = AudioPortExt::make<AudioPortExt::Tag::device>(ext);
    return config;
  };
  const std::vector<AudioPortConfig> configs = {
      device_config(10, AudioDeviceType::OUT_DEVICE, AudioDeviceDescription::CONNECTION_BT_A2DP),
      device_config(11, AudioDeviceType::OUT_HEADSET, AudioDeviceDescription::CONNECTION_BT_SCO),
      device_config(12, AudioDeviceType::OUT_SPEAKER, "")};
  std::vector<RoutingGraphBuilder::Candidate> candidates = {
      {Edge::Direction::kOutput, 1, 10}, {Edge::Direction::kOutput, 1, 11},
      {Edge::Direction::kOutput, 1, 12}};
  RoutingGraphBuilder::RemoveEdgeFundamental(configs, AudioDeviceDescription::CONNECTION_BT_A2DP,
                                             candidates);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].device_config_id, 11);
  EXPECT_EQ(candidates[1].device_config_id, 12);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
