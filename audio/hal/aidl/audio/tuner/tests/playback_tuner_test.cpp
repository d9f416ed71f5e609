/*
 * Drives the playback tuner base through its edge, graph, metadata and rotation callbacks and
 * compares the fake tuner's trace with the expected entries. Each test starts with a new tuner,
 * and the order of calls within a test matters, since the base remembers the edges connected so
 * far.
 */
#include "audio/hal/aidl/audio/tuner/playback_tuner.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/tuner/testing/fake_playback_tuner.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

using SourceMetadata = services::core::StreamManagerInterface::SourceMetadata;

using testing::FakePlaybackTuner;

// Builds an output edge; the use case, id and device given here are also what the base's warning
// prints, as in "deep-buffer-playback-1 -> speaker".
Edge MakeEdge(const std::string& use_case, int32_t id, const std::string& device) {
  Edge edge;
  edge.direction = Edge::Direction::kOutput;
  edge.use_case = use_case;
  edge.id = id;
  edge.device_interface_name = device;
  return edge;
}

TEST(PlaybackTunerTest, MediaEdgesReportDevicesThatComeAndGo) {
  FakePlaybackTuner tuner;
  const Edge music = MakeEdge("deep-buffer-playback", 1, "speaker");
  const Edge alarm = MakeEdge("primary-playback", 2, "speaker");
  const Edge voip = MakeEdge("voip-playback", 3, "speaker-earpiece");
  const Edge silent = MakeEdge("hifi-playback", 4, "null-sink");
  tuner.OnEdgeConnected(music);
  tuner.OnEdgeConnected(alarm);   // already active: nothing
  tuner.OnEdgeConnected(voip);    // not media: nothing
  tuner.OnEdgeConnected(silent);  // never reported
  // The alarm edge still uses the speaker, so the device is reported as removed only when that
  // edge goes as well.
  tuner.OnEdgeDisconnecting(music);
  tuner.OnEdgeDisconnecting(alarm);
  tuner.OnEdgeDisconnecting(silent);
  EXPECT_EQ(tuner.trace, (std::vector<std::string>{"devices +speaker", "devices -speaker"}));

  platform::testing::LogCapture log;
  // This edge was already disconnected above, so the base no longer finds it and logs a warning.
  tuner.OnEdgeDisconnecting(music);
  EXPECT_TRUE(log.Contains("OnEdgeDisconnecting: can't find  deep-buffer-playback-1 -> speaker",
                           android::base::WARNING, "AHal::PlaybackTuner"));
}

TEST(PlaybackTunerTest, AnMmapPathGoneWhileItsDeviceStaysActiveChangesItsLatencyMode) {
  FakePlaybackTuner tuner;
  const Edge music = MakeEdge("deep-buffer-playback", 1, "speaker");
  const Edge mmap = MakeEdge("mmap-playback", 5, "speaker");
  tuner.OnEdgeConnected(music);
  tuner.OnEdgeConnected(mmap);
  tuner.OnEdgeDisconnecting(mmap);
  RoutingGraph graph;
  graph.edges = {music};
  tuner.OnRoutingGraphChanged(graph);
  // The trace is read once after all four calls, so it fixes the order of the entries, not which
  // call made each.
  EXPECT_EQ(tuner.trace,
            (std::vector<std::string>{"devices +speaker", "latency speaker", "latency speaker"}));

  // Re-created within the same pass: not reported.
  tuner.trace.clear();
  tuner.OnEdgeDisconnecting(mmap);
  graph.edges = {music, mmap};
  tuner.OnRoutingGraphChanged(graph);
  // The graph still holds the mmap edge, so the callback comes with no devices and leaves the bare
  // "latency".
  EXPECT_EQ(tuner.trace, (std::vector<std::string>{"latency"}));
}

TEST(PlaybackTunerTest, MetadataGivesTheLoudestTrackAndRotationIsForwarded) {
  FakePlaybackTuner tuner;
  SourceMetadata metadata;
  metadata.tracks.resize(2);
  metadata.tracks[0].gain = 0.2f;
  metadata.tracks[1].gain = 0.7f;
  tuner.OnSourceMetadataChanged("deep-buffer-playback", metadata);
  tuner.OnSourceMetadataChanged("deep-buffer-playback", SourceMetadata{});
  tuner.OnSourceMetadataChanged("voip-playback", metadata);
  tuner.OnScreenRotationChanged(ScreenRotation::DEG_90);
  // Of the gains 0.2 and 0.7 the larger is reported, a list without tracks counts as inactive at
  // 0.0, and the VoIP metadata leaves no entry.
  EXPECT_EQ(tuner.trace,
            (std::vector<std::string>{"deep-buffer-playback 0.7 active",
                                      "deep-buffer-playback 0.0 inactive", "rotation 1"}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
