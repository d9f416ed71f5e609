/*
 * Drives a real AudioMetric through its listener and write entries and checks what reaches statsd
 * or the metrics device. A test sends a routing graph, moves the fake clock and sends another
 * graph, which ends or changes the configuration being measured. The steady clock sets usage
 * durations and the separate wall clock decides when the polling thread reads the call aggregator.
 * Statsd atoms arrive asynchronously, so tests wait for them before comparing, while the device's
 * records are read directly.
 */
#include "audio/hal/aidl/audio/metric/audio_metric.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "audio/hal/aidl/audio/metric/testing/metric_fixture.h"
#include "audio/hal/aidl/audio/metric/testing/vendor_atom_values.h"
#include "audio/hal/aidl/utils/timer/testing/fake_clock.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric {
namespace {

using ::aidl::android::media::audio::common::AudioSource;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using testing::AtomTexts;

Edge MakeEdge(std::string use_case, std::string device,
              AudioSource source = AudioSource::DEFAULT) {
  Edge edge;
  // Use case names containing "capture" or "uplink" become inputs and all others outputs. The name
  // is searched before it is moved into the edge below.
  edge.direction = use_case.find("capture") != std::string::npos ||
                           use_case.find("uplink") != std::string::npos
                       ? Edge::Direction::kInput
                       : Edge::Direction::kOutput;
  edge.use_case = std::move(use_case);
  edge.device_interface_name = std::move(device);
  edge.device_extras.source = source;
  edge.use_case_attributes.sample_rate = 48000;
  return edge;
}

RoutingGraph Graph(std::vector<Edge> edges) {
  RoutingGraph graph;
  for (const Edge& edge : edges) graph.AddEdge(edge);
  return graph;
}

class AudioMetricTest : public testing::MetricSinksTest {
 protected:
  void SetUp() override {
    MetricSinksTest::SetUp();
    AudioMetric::Options options;
    options.steady_clock = clock_.AsClock();
    options.wall_clock = [this] {
      // The polling thread reads this clock while the test advances it, which is why the seconds
      // are atomic.
      return std::chrono::system_clock::time_point(std::chrono::seconds(wall_seconds_.load()));
    };
    // Polls every millisecond of real time while the test moves the wall clock.
    options.polling_waiter = [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                std::chrono::milliseconds, const std::function<bool()>& done) {
      // The requested period is ignored but the predicate is kept, so a stop request still ends
      // the wait early.
      cv.wait_for(lock, 1ms, done);
    };
    options.statsd_waiter = waiter_.AsWaiter();
    metric_ = std::make_unique<AudioMetric>(std::move(options));
  }

  void Route(std::vector<Edge> edges) { metric_->OnRoutingGraphChanged(Graph(std::move(edges))); }

  utils::testing::FakeSteadyClock clock_;
  std::atomic<int64_t> wall_seconds_{1'000'000};
  // Declared last and so destroyed first, while the clocks its callbacks read still exist.
  std::unique_ptr<AudioMetric> metric_;
};

TEST_F(AudioMetricTest, PlaybackThatEndsUploadsItsDuration) {
  metric_->OnScreenStateChanged(true);
  Route({MakeEdge("deep-buffer-playback", "speaker")});
  metric_->UpdatePlaybackMetadata("deep-buffer-playback", 0.5f, true);  // same route: no upload
  clock_.Advance(2500ms);
  // An empty graph ends the playback. The 2500 ms are reported as 2 whole seconds, and the volume
  // is the 0.5 set through the metadata.
  Route({});
  ASSERT_TRUE(WaitForAtoms(1));
  EXPECT_THAT(AtomTexts(stats_->Atoms()),
              ElementsAre("105090: 1 0 3 -1 b1 2 0 b1 f0.5 f-1 48000 0 0 0 1 [] []"));
  ASSERT_EQ(metric_->AtomLogs().size(), 1u);
  EXPECT_THAT(metric_->AtomLogs()[0].text, ::testing::StartsWith("MediaPlaybackUsageAtom: "));
}

TEST_F(AudioMetricTest, ShortCaptureUploadsOnlyWhenItEnds) {
  Route({MakeEdge("primary-capture", "microphones", AudioSource::MIC)});
  clock_.Advance(500ms);
  // A new configuration after less than a second: nothing uploaded.
  Route({MakeEdge("primary-capture", "back-microphones", AudioSource::MIC)});
  // The segments are 500 and 700 ms long. If the first were carried over, the total of 1200 ms
  // would be reported as 1 second instead of 0.
  clock_.Advance(700ms);
  Route({});
  ASSERT_TRUE(WaitForAtoms(1));
  // The second segment started from 0 and ended: uploaded with is_ended.
  EXPECT_THAT(AtomTexts(stats_->Atoms()), ElementsAre("105085: 0 0 1 5 14 0 -1 b1 0 b0"));
  // An unchanged graph uploads nothing more.
  Route({});
  // With no active route, a device state change has no usage to close either.
  metric_->OnScreenStateChanged(false);
  EXPECT_EQ(metric_->AtomLogs().size(), 1u);
}

TEST_F(AudioMetricTest, CallsOverTheSameRoutesMergeAndThePollReadsThemDaily) {
  const std::vector<Edge> call = {
      MakeEdge("voice-call-downlink", "speaker-earpiece", AudioSource::VOICE_CALL),
      MakeEdge("voice-call-uplink", "microphones", AudioSource::VOICE_CALL)};
  // Both rounds use the same routes and so fall into one entry: 2 x 300 s gives 600 s, and the
  // ended count is 2.
  for (int i = 0; i < 2; ++i) {
    Route(call);
    clock_.Advance(100s);
    metric_->UpdateBackgroundNoise(3);
    clock_.Advance(200s);
    Route({});
  }
  EXPECT_EQ(metric_->AggregatedCallCount(), 1u);
  // The null reader is skipped, and the call aggregator is polled in any case.
  ASSERT_TRUE(metric_->StartAtomPollingThread({nullptr}));
  // One second more than the daily reading interval of 86400 s.
  wall_seconds_ += 86'401;
  ASSERT_TRUE(WaitForAtoms(1));
  // 600 s, both ended; a noise report counts the time before it for its
  // level, so all of it is at level 3.
  EXPECT_THAT(AtomTexts(stats_->Atoms()),
              ElementsAre("105091: 2 4 27 4 4 28 2 600 f0 f-1 f-1 "
                          "[f0 f0 f0 f0 f100 f0 f0 f0 f0]"));
  // Reading empties the aggregator, so the same calls are not reported again.
  EXPECT_EQ(metric_->AggregatedCallCount(), 0u);
}

TEST_F(AudioMetricTest, ACallThatChangesDeviceLeavesTwoEntries) {
  Route({MakeEdge("voice-call-downlink", "speaker-earpiece", AudioSource::VOICE_CALL),
         MakeEdge("voice-call-uplink", "microphones", AudioSource::VOICE_CALL)});
  clock_.Advance(60s);
  // Only the downlink device changes, which is enough to close the first segment and store it
  // under its own key.
  Route({MakeEdge("voice-call-downlink", "speaker", AudioSource::VOICE_CALL),
         MakeEdge("voice-call-uplink", "microphones", AudioSource::VOICE_CALL)});
  EXPECT_EQ(metric_->AggregatedCallCount(), 1u);
  clock_.Advance(60s);
  Route({});
  EXPECT_EQ(metric_->AggregatedCallCount(), 2u);
  ASSERT_TRUE(metric_->StartAtomPollingThread({}));
  wall_seconds_ += 86'401;
  ASSERT_TRUE(WaitForAtoms(2));
  // Keyed by the call text: the earpiece entry ("speaker-earpiece", 2) did
  // not end the call; the speaker entry (1) did.
  EXPECT_THAT(AtomTexts(stats_->Atoms()),
              ::testing::UnorderedElementsAre(
                  "105091: 1 4 27 4 4 28 1 0 f0 f-1 f-1 [f100 f0 f0 f0 f0 f0 f0 f0 f0]",
                  "105091: 2 4 27 4 4 28 0 0 f0 f-1 f-1 [f100 f0 f0 f0 f0 f0 f0 f0 f0]"));
}

TEST_F(AudioMetricTest, SoundCardStateIsWrittenOncePerChange) {
  metric_->OnSoundCardStateChanged(true);
  // Repeats the current state, so it must add no atom: the three calls yield two.
  metric_->OnSoundCardStateChanged(true);
  metric_->OnSoundCardStateChanged(false);
  ASSERT_TRUE(WaitForAtoms(2));
  EXPECT_THAT(AtomTexts(stats_->Atoms()), ElementsAre("105019: 2 0 0 0", "105019: 2 0 1 0"));
}

TEST_F(AudioMetricTest, MicrophoneStateWritesDegradedBeforeBroken) {
  // The array position is the microphone id: position 2 is degraded and gives "1 2 6 1", position
  // 0 is broken and gives "1 0 1 1".
  metric_->WriteMicrophoneState(true, {true, false, false}, {false, false, true});
  ASSERT_TRUE(WaitForAtoms(2));
  EXPECT_THAT(AtomTexts(stats_->Atoms()), ElementsAre("105019: 1 2 6 1", "105019: 1 0 1 1"));
}

TEST_F(AudioMetricTest, KernelRecordsGoToTheMetricsDevice) {
  platform::testing::LogCapture logs;
  // Nine durations instead of ten: the whole call is rejected with a log message and no record is
  // written.
  metric_->WriteWavesVolumeDuration(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_TRUE(logs.Contains("volume range provided is of size9 but should be of size 10"));
  EXPECT_THAT(vorl_.Units(), IsEmpty());
  // Zero durations are skipped, so ten entries yield two records, for positions 1 and 9, and
  // data[1] holds the position.
  metric_->WriteWavesVolumeDuration(1, {0, 2, 0, 0, 0, 0, 0, 0, 0, 7});
  metric_->WriteAdaptedInfo({.feature = 1, .active_count = 1, .active_duration_ms = 1200});
  const auto units = vorl_.Units();
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].op_code, 22u);
  EXPECT_EQ(units[0].data[1], 1);
  EXPECT_EQ(units[1].data[1], 9);
  EXPECT_EQ(units[2].op_code, 23u);
  EXPECT_EQ(units[2].data[2], 1200);
}

TEST_F(AudioMetricTest, DumpShowsTheAdapterThePollingThreadAndTheHistory) {
  metric_->OnSoundCardStateChanged(true);
  // The thread has to be started before the dump for its state to show as true.
  ASSERT_TRUE(metric_->StartAtomPollingThread({}));
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  metric_->Dump(info);
  const std::string text = buffer.str();
  EXPECT_THAT(text, ::testing::HasSubstr("AudioMetric:\n  TolvDataAdapter Pointer: 0x"));
  EXPECT_THAT(text, ::testing::HasSubstr("  IsPollingThreadOnline: true\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("SoundcardStateAtom: soundcard state changed: state: online"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric
