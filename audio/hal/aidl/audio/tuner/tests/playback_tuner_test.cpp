#include "audio/hal/aidl/audio/tuner/playback_tuner.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

using SourceMetadata = services::core::StreamManagerInterface::SourceMetadata;

// Records the base's three notifications as a trace.
class RecordingPlaybackTuner : public PlaybackTuner {
 public:
  bool Initialize() override { return true; }
  void Deinitialize() override {}
  void UpdateScreenOrientation(ScreenRotation rotation) override {
    trace.push_back("rotation " + std::to_string(static_cast<int>(rotation)));
  }
  void UpdateActiveDevices(const std::vector<std::string_view>& removed,
                           const std::vector<std::string_view>& added) override {
    std::string text = "devices";
    for (auto device : removed) text += " -" + std::string(device);
    for (auto device : added) text += " +" + std::string(device);
    trace.push_back(text);
  }
  void OnDeviceLatencyModeChanged(const std::vector<std::string_view>& devices) override {
    std::string text = "latency";
    for (auto device : devices) text += " " + std::string(device);
    trace.push_back(text);
  }
  void UpdateUseCasesState(std::string_view use_case, float volume, bool active) override {
    trace.push_back(std::string(use_case) + " " + std::to_string(volume).substr(0, 3) +
                    (active ? " active" : " inactive"));
  }
  utils::adaptedinfo::SensorValueListener* hinge_angle_listener() const override { return nullptr; }
  void Dump(const utils::DumpsysInfo&) override {}
  void OnStreamStarted(std::string_view, int32_t) override {}
  void OnStreamStopped(std::string_view, int32_t) override {}
  bool WriteBuffer(const void*, size_t) override { return false; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return false; }
  int32_t TuningId() const override { return 0; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return true; }
  void set_listeners(std::vector<RuntimeTuningListener*>) override {}

  std::vector<std::string> trace;
};

Edge MakeEdge(const std::string& use_case, int32_t id, const std::string& device) {
  Edge edge;
  edge.direction = Edge::Direction::kOutput;
  edge.use_case = use_case;
  edge.id = id;
  edge.device_interface_name = device;
  return edge;
}

TEST(PlaybackTunerTest, MediaEdgesReportDevicesThatComeAndGo) {
  RecordingPlaybackTuner tuner;
  const Edge music = MakeEdge("deep-buffer-playback", 1, "speaker");
  const Edge alarm = MakeEdge("primary-playback", 2, "speaker");
  const Edge voip = MakeEdge("voip-playback", 3, "speaker-earpiece");
  const Edge silent = MakeEdge("hifi-playback", 4, "null-sink");
  tuner.OnEdgeConnected(music);
  tuner.OnEdgeConnected(alarm);   // already active: nothing
  tuner.OnEdgeConnected(voip);    // not media: nothing
  tuner.OnEdgeConnected(silent);  // never reported
  tuner.OnEdgeDisconnecting(music);
  tuner.OnEdgeDisconnecting(alarm);
  tuner.OnEdgeDisconnecting(silent);
  EXPECT_EQ(tuner.trace, (std::vector<std::string>{"devices +speaker", "devices -speaker"}));

  platform::testing::LogCapture log;
  tuner.OnEdgeDisconnecting(music);
  EXPECT_TRUE(log.Contains("OnEdgeDisconnecting: can't find  deep-buffer-playback-1 -> speaker",
                           android::base::WARNING, "AHal::PlaybackTuner"));
}

TEST(PlaybackTunerTest, AnMmapPathGoneWhileItsDeviceStaysActiveChangesItsLatencyMode) {
  RecordingPlaybackTuner tuner;
  const Edge music = MakeEdge("deep-buffer-playback", 1, "speaker");
  const Edge mmap = MakeEdge("mmap-playback", 5, "speaker");
  tuner.OnEdgeConnected(music);
  tuner.OnEdgeConnected(mmap);
  tuner.OnEdgeDisconnecting(mmap);
  RoutingGraph graph;
  graph.edges = {music};
  tuner.OnRoutingGraphChanged(graph);
  EXPECT_EQ(tuner.trace,
            (std::vector<std::string>{"devices +speaker", "latency speaker", "latency speaker"}));

  // Re-created within the same pass: not reported.
  tuner.trace.clear();
  tuner.OnEdgeDisconnecting(mmap);
  graph.edges = {music, mmap};
  tuner.OnRoutingGraphChanged(graph);
  EXPECT_EQ(tuner.trace, (std::vector<std::string>{"latency"}));
}

TEST(PlaybackTunerTest, MetadataGivesTheLoudestTrackAndRotationIsForwarded) {
  RecordingPlaybackTuner tuner;
  SourceMetadata metadata;
  metadata.tracks.resize(2);
  metadata.tracks[0].gain = 0.2f;
  metadata.tracks[1].gain = 0.7f;
  tuner.OnSourceMetadataChanged("deep-buffer-playback", metadata);
  tuner.OnSourceMetadataChanged("deep-buffer-playback", SourceMetadata{});
  tuner.OnSourceMetadataChanged("voip-playback", metadata);
  tuner.OnScreenRotationChanged(ScreenRotation::DEG_90);
  EXPECT_EQ(tuner.trace,
            (std::vector<std::string>{"deep-buffer-playback 0.7 active",
                                      "deep-buffer-playback 0.0 inactive", "rotation 1"}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
