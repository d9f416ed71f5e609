/*
 * Runs the network and its processors against a fake enhancer library installed in a temporary
 * root, and checks modes, samples and library calls. The fake's output is the mean of a frame's
 * first three samples plus the mode, so one expected number shows both which samples went in and
 * which mode was in force. The usual sequence is to build a network, take a processor from it,
 * call SetUp, send routes through the network and pass bursts to Process. The fake's counters live
 * in the loaded library, so they are read while a network keeps it loaded.
 */
#include "audio/hal/aidl/audio/tuner/gsenet/guided_speech_enhancement_network.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/tuner/gsenet/testing/fake_speech_enhancer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet {
namespace {

using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneDynamicInfo;
using Network = GuidedSpeechEnhancementNetwork;

// A file that cannot be opened yields an empty string rather than an error, so a wrong path shows
// up only later, when the network tries to load the library.
std::string ReadHostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The initialiser is positional and depends on the field order of AlsaPcmDeviceConfig. The default
// period of 960 frames at 48000 Hz lasts 20 ms.
AlsaPcmDeviceConfig Capture(int channels, int period = 960, int rate = 48000) {
  return AlsaPcmDeviceConfig{false, 8, channels, rate, period, 4, PcmType::INT_16_BIT};
}

// The default source is the one the HDMIC processor asks for, so a test of a refused source has to
// name another.
Edge CaptureEdge(const char* use_case, const char* device, bool ns, bool aec = false,
                 AudioSource source = AudioSource::VOICE_PERFORMANCE) {
  Edge edge;
  edge.direction = Edge::Direction::kInput;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  edge.use_case_extras.ns_attached = ns;
  edge.use_case_extras.aec_attached = aec;
  edge.device_extras.source = source;
  return edge;
}

Edge PlaybackEdge(const char* use_case, const char* device) {
  Edge edge;
  edge.direction = Edge::Direction::kOutput;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  return edge;
}

// The order of the edges matters: the network delivers them in sequence, and a processor may
// change its mode at each one.
RoutingGraph Graph(std::vector<Edge> edges) {
  RoutingGraph graph;
  graph.edges = std::move(edges);
  return graph;
}

// Frames of `channels` samples: sample c of frame f is base + 10 f + c.
std::vector<int16_t> Frames(int frames, int channels, int base = 100) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f) {
    // For example, frame 1 of a three-channel buffer is 110, 111, 112. The longest buffer here,
    // 960 frames of four channels, ends at 9693, well inside 16 bits.
    for (int c = 0; c < channels; ++c) samples[f * channels + c] = base + 10 * f + c;
  }
  return samples;
}

// A sandbox root with the test speech-enhancer library installed.
class GsenetTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(FAKE_SPEECH_ENHANCER_PATH); }

  void Install(const char* host_library) {
    root_.WriteFile(Network::kLibraryPath, ReadHostFile(host_library));
  }

  FakeSpeechEnhancerStats Stats() {
    const std::string path = platform::ResolvePath(Network::kLibraryPath);
    // RTLD_NOLOAD finds the library only if it is already loaded, so the counters belong to the
    // copy the network uses and a fresh one is never opened by mistake. Without a loaded library
    // the expectation fails and zeroed counters are returned.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    FakeSpeechEnhancerStats stats = {};
    if (library == nullptr) return stats;
    auto function = reinterpret_cast<FakeSpeechEnhancerStatsFunction>(
        dlsym(library, "fake_speech_enhancer_stats"));
    function(&stats);
    // Gives back only the reference taken by the dlopen above; the network's own reference keeps
    // the library loaded.
    dlclose(library);
    return stats;
  }

  void FailCreate(int fail) {
    const std::string path = platform::ResolvePath(Network::kLibraryPath);
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A failed ASSERT leaves only this helper, so the calling test carries on with creation still
    // in its former state.
    ASSERT_NE(library, nullptr);
    reinterpret_cast<FakeSpeechEnhancerFailCreateFunction>(
        dlsym(library, "fake_speech_enhancer_fail_create"))(fail);
    dlclose(library);
  }

  platform::testing::TempRoot root_;
};

TEST_F(GsenetTest, BuildRefusesBadCountMissingLibraryAndMissingSymbol) {
  platform::testing::LogCapture log;
  EXPECT_EQ(Network::Build(true, true, 4), nullptr);
  EXPECT_TRUE(log.Contains("Build: doesn't support microphone count = 4", android::base::ERROR,
                           "AHal::GuidedSpeechEnhancementNetwork"));

  // The test counts on the newest root taking over path resolution: three microphones are a valid
  // count, so the missing library is what makes this Build fail.
  platform::testing::TempRoot empty_root;
  EXPECT_EQ(Network::Build(true, true, 3), nullptr);

  platform::testing::TempRoot incomplete_root;
  incomplete_root.WriteFile(Network::kLibraryPath,
                            ReadHostFile(FAKE_SPEECH_ENHANCER_INCOMPLETE_PATH));
  EXPECT_EQ(Network::Build(true, true, 3), nullptr);
  EXPECT_TRUE(log.Contains("Build: speech_enhancer_enhance not found", android::base::ERROR));
  // Only the absent symbol may be reported; this library does export the create function.
  EXPECT_FALSE(log.Contains("speech_enhancer_create not found"));
}

TEST_F(GsenetTest, BuildsProcessorsByUseCaseAndForgetsDestroyedOnes) {
  auto hdmic_only = Network::Build(true, false, 3);
  ASSERT_NE(hdmic_only, nullptr);
  // The first use case is known but switched off in this network; the second is not one the
  // network serves at all.
  EXPECT_EQ(hdmic_only->BuildProcessor("voip-gsenet-capture"), nullptr);
  EXPECT_EQ(hdmic_only->BuildProcessor("voip-capture"), nullptr);
  auto voip_only = Network::Build(false, true, 3);
  ASSERT_NE(voip_only, nullptr);
  EXPECT_EQ(voip_only->BuildProcessor("primary-capture"), nullptr);

  auto hdmic = hdmic_only->BuildProcessor("primary-capture");
  ASSERT_NE(hdmic, nullptr);
  EXPECT_EQ(hdmic->name(), "speech-enhancer");
  // The configuration becomes valid only through SetUp.
  EXPECT_FALSE(PcmProcessor::IsValid(hdmic->input_config()));
  auto voip = voip_only->BuildProcessor("voip-gsenet-capture");
  ASSERT_NE(voip, nullptr);
  EXPECT_EQ(voip->name(), "voip-speech-enhancer");
  EXPECT_EQ(hdmic_only->processor_count(), 1u);
  // Destroying a processor detaches it from its network, which is what brings the counts back to
  // zero.
  hdmic.reset();
  voip.reset();
  EXPECT_EQ(hdmic_only->processor_count(), 0u);
  EXPECT_EQ(voip_only->processor_count(), 0u);
  hdmic_only->RemoveSpeechEnhancer(this);  // unknown: nothing happens
}

TEST_F(GsenetTest, SetUpOpensTheDeviceWithTheMicrophoneChannels) {
  // Declared before the processors, so it is destroyed after them; their destructors still call
  // into the network.
  auto network = Network::Build(true, true, 3);
  ASSERT_NE(network, nullptr);
  auto hdmic = network->BuildProcessor("primary-capture");
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  AlsaPcmDeviceConfig playback = Capture(4);
  playback.direction = true;
  EXPECT_FALSE(hdmic->SetUp(playback).has_value());
  EXPECT_FALSE(voip->SetUp(playback).has_value());
  // SetUp answers the device side, three channels here, while output_config keeps the four the
  // stream asked for.
  EXPECT_EQ(hdmic->SetUp(Capture(4))->channels, 3);
  EXPECT_EQ(hdmic->output_config().channels, 4);
  EXPECT_EQ(voip->SetUp(Capture(1))->channels, 4);
  EXPECT_EQ(voip->output_config().channels, 1);
}

TEST_F(GsenetTest, HdmicPassesMicrophonesThroughUntilAPerformanceRouteThenEnhances) {
  auto network = Network::Build(true, false, 3);
  ASSERT_NE(network, nullptr);
  auto hdmic = network->BuildProcessor("primary-capture");
  ASSERT_TRUE(hdmic->SetUp(Capture(4)).has_value());

  // Pass-through: three microphones and their average (the sum of the
  // truncated thirds: 36 + 37 + 37).
  std::vector<int16_t> buffer = Frames(960, 3);
  // The device delivers three samples per frame, but Process writes four per frame into the same
  // buffer, so it needs the extra room.
  buffer.resize(960 * 4);
  EXPECT_EQ(hdmic->Process(buffer.data(), 960), 960);
  EXPECT_EQ((std::vector<int16_t>(buffer.begin() + 4, buffer.begin() + 8)),
            (std::vector<int16_t>{110, 111, 112, 110}));
  EXPECT_EQ(Stats().creates, 0);

  // Routes that do not qualify.
  network->OnRoutingGraphChanged(Graph({
      CaptureEdge("primary-capture", "microphones", false),
      CaptureEdge("primary-capture", "microphones", true, false, AudioSource::MIC),
      CaptureEdge("primary-capture", "headset-microphone", true),
      CaptureEdge("voip-capture", "microphones", true),
  }));
  // Each edge above fails a different condition: NS is off, the source is MIC, the device is a
  // headset microphone, or the use case is not "primary-capture".
  EXPECT_EQ(hdmic->enhancer_mode(), 0);

  network->OnRoutingGraphChanged(Graph({CaptureEdge("primary-capture", "back-microphones", true)}));
  EXPECT_EQ(hdmic->enhancer_mode(), 17);
  network->OnRoutingGraphChanged(
      Graph({CaptureEdge("primary-capture", "headset-microphone", false)}));
  EXPECT_EQ(hdmic->enhancer_mode(), 17);  // no switching back

  buffer = Frames(960, 3);
  buffer.resize(960 * 4);
  EXPECT_EQ(hdmic->Process(buffer.data(), 960), 960);
  // Microphones kept, fourth channel enhanced (fake: mean of the three plus the mode).
  EXPECT_EQ((std::vector<int16_t>(buffer.begin() + 4, buffer.begin() + 8)),
            (std::vector<int16_t>{110, 111, 112, 111 + 17}));
  const FakeSpeechEnhancerStats stats = Stats();
  EXPECT_EQ(stats.creates, 1);
  EXPECT_EQ(stats.create_rate, 48000);
  EXPECT_EQ(stats.create_frame_ms, 20);
  EXPECT_EQ(stats.create_constant, 1);
  EXPECT_EQ(stats.create_mode, 17);  // chosen before the first burst: no separate mode call
  EXPECT_EQ(stats.set_mode_calls, 0);
  EXPECT_EQ(stats.last_input_samples, 3 * 960);

  // Destroying the processor closes its library instance, while the network stays alive so that
  // the counters can still be read.
  hdmic.reset();
  EXPECT_EQ(Stats().closes, 1);
  EXPECT_EQ(Stats().open_instances, 0);
}

TEST_F(GsenetTest, HdmicWithTwoMicrophonesSwapsTheSecondAndThirdChannel) {
  auto network = Network::Build(true, false, 2);
  auto hdmic = network->BuildProcessor("primary-capture");
  // SetUp has to precede the route: without a known count of four stream channels, the HDMIC
  // processor would ignore the edge.
  ASSERT_TRUE(hdmic->SetUp(Capture(4, 4)).has_value());
  network->OnRoutingGraphChanged(Graph({CaptureEdge("primary-capture", "microphones", true)}));
  std::vector<int16_t> buffer = Frames(4, 3);
  buffer.resize(4 * 4);
  EXPECT_EQ(hdmic->Process(buffer.data(), 4), 4);
  // Frame 0 goes in as 100, 101, 102. The swap reorders it, the mean remains 303 / 3 = 101, and
  // mode 17 is added in the fourth channel.
  EXPECT_EQ((std::vector<int16_t>(buffer.begin(), buffer.begin() + 4)),
            (std::vector<int16_t>{100, 102, 101, 101 + 17}));
}

TEST_F(GsenetTest, VoipModeFollowsTheEdges) {
  auto network = Network::Build(false, true, 3);
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  ASSERT_TRUE(voip->SetUp(Capture(2)).has_value());
  struct Case {
    const char* downlink;
    bool ns;
    bool aec;
    int mode;
  };
  // The last two rows give 0 for different reasons: "headset" is not a listed downlink device, and
  // without NS even the speaker with AEC chooses no mode.
  const Case cases[] = {
      {"speaker", true, true, 81},
      {"speaker", true, false, 17},
      {"speaker-earpiece", true, false, 65},
      {"usb-headset", true, true, 17},
      {"bluetooth-sco-car-kit", true, false, 17},
      {"headset", true, true, 0},
      {"speaker", false, true, 0},
  };
  // All rows share one processor, so each graph must override what the row before left behind. The
  // capture edge is first combined with the previous downlink device; the mode is checked only
  // after the playback edge has completed the pair.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.downlink) + (c.ns ? " ns" : "") + (c.aec ? " aec" : ""));
    network->OnRoutingGraphChanged(Graph({
        CaptureEdge("voip-gsenet-capture", "microphones", c.ns, c.aec,
                    AudioSource::VOICE_COMMUNICATION),
        PlaybackEdge("voip-playback", c.downlink),
    }));
    EXPECT_EQ(voip->enhancer_mode(), c.mode);
  }
  // Other use cases change nothing.
  network->OnRoutingGraphChanged(Graph({PlaybackEdge("primary-playback", "speaker")}));
  EXPECT_EQ(voip->enhancer_mode(), 0);
}

TEST_F(GsenetTest, VoipEnhancesEveryChannelAndTakesAModeChangeAtTheNextBurst) {
  auto network = Network::Build(false, true, 3);
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  ASSERT_TRUE(voip->SetUp(Capture(2)).has_value());
  std::vector<int16_t> buffer = Frames(960, 4);
  EXPECT_EQ(voip->Process(buffer.data(), 960), 960);
  EXPECT_EQ(buffer[0], 101);  // (100 + 101 + 102) / 3 + mode 0
  EXPECT_EQ(buffer[1], 101);
  EXPECT_EQ(Stats().create_mode, 0);

  network->OnRoutingGraphChanged(Graph({
      CaptureEdge("voip-gsenet-capture", "microphones", true, true),
      PlaybackEdge("voip-playback", "speaker"),
  }));
  // Handed over, applied by the capture thread before its next enhance call.
  EXPECT_EQ(Stats().set_mode_calls, 0);
  buffer = Frames(960, 4);
  voip->Process(buffer.data(), 960);
  EXPECT_EQ(buffer[0], 101 + 81);
  EXPECT_EQ(buffer[1], 101 + 81);
  // The first burst created the instance with mode 0, so the change to 81 needs exactly one
  // separate mode call.
  EXPECT_EQ(Stats().set_mode_calls, 1);
  EXPECT_EQ(Stats().last_set_mode, 81);
  EXPECT_EQ(Stats().last_input_samples, 4 * 960);
}

TEST_F(GsenetTest, ModeChangesDuringBurstsAreNeverLost) {
  auto network = Network::Build(false, true, 3);
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  ASSERT_TRUE(voip->SetUp(Capture(1, 48)).has_value());
  const std::vector<Edge> to_81 = {CaptureEdge("voip-gsenet-capture", "microphones", true, true),
                                   PlaybackEdge("voip-playback", "speaker")};
  // Leaves out the capture edge on purpose: the processor remembers NS from the earlier graph, and
  // the new downlink device alone moves the mode from 81 to 65.
  const std::vector<Edge> to_65 = {PlaybackEdge("voip-playback", "speaker-earpiece")};
  std::atomic<bool> done{false};
  std::thread capture([&] {
    std::vector<int16_t> buffer(48 * 4);
    while (!done.load()) voip->Process(buffer.data(), 48);
  });
  // Starts with 81 at i = 0 and ends with 65 at i = 1999, while the other thread creates the
  // instance and processes bursts.
  for (int i = 0; i < 2000; ++i) network->OnRoutingGraphChanged(Graph(i % 2 == 0 ? to_81 : to_65));
  done.store(true);
  capture.join();
  // The last routing chose 65: the next burst runs with it.
  std::vector<int16_t> buffer = Frames(48, 4);
  // Runs after the join, so no other thread is inside Process.
  voip->Process(buffer.data(), 48);
  EXPECT_EQ(buffer[0], 101 + 65);
  const FakeSpeechEnhancerStats stats = Stats();
  EXPECT_EQ(stats.creates, 1);
  // If the capture thread got its first turn only after the last routing change, 65 went straight
  // into create and no mode call was made; otherwise the last mode call has to carry it.
  EXPECT_EQ(stats.set_mode_calls > 0 ? stats.last_set_mode : stats.create_mode, 65);
}

TEST_F(GsenetTest, FailedCreationLeavesTheAudioAsDelivered) {
  auto network = Network::Build(false, true, 3);
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  ASSERT_TRUE(voip->SetUp(Capture(1, 4)).has_value());
  // Comes after Build, because the switch is reached through the library that Build loaded.
  FailCreate(1);
  platform::testing::LogCapture log;
  std::vector<int16_t> buffer = Frames(4, 4);
  EXPECT_EQ(voip->Process(buffer.data(), 4), 4);
  EXPECT_EQ(buffer, Frames(4, 4));
  EXPECT_TRUE(log.Contains("Process: Failure to create speech enhancer.", android::base::ERROR,
                           "AHal::SpeechEnhancer"));
  FailCreate(0);
  // The fake counts failed creations too, so one refused and one successful attempt make two.
  voip->Process(buffer.data(), 4);
  EXPECT_EQ(Stats().creates, 2);  // tried again on the next burst
}

TEST_F(GsenetTest, BurstsLongerThanAPeriodAreCutToOne) {
  auto network = Network::Build(true, true, 3);
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  auto hdmic = network->BuildProcessor("primary-capture");
  ASSERT_TRUE(voip->SetUp(Capture(1, 4)).has_value());
  ASSERT_TRUE(hdmic->SetUp(Capture(4, 4)).has_value());
  std::vector<int16_t> buffer = Frames(64, 4);
  // The buffer really holds 64 frames, but the period is 4. The return value tells the caller how
  // many frames were handled, both here and in the HDMIC pass-through below.
  EXPECT_EQ(voip->Process(buffer.data(), 64), 4);
  EXPECT_EQ(hdmic->Process(buffer.data(), 64), 4);
}

TEST_F(GsenetTest, CameraStateReachesLiveAndLaterProcessors) {
  auto network = Network::Build(true, true, 3);
  auto early = network->BuildProcessor("voip-gsenet-capture");
  network->OnCameraStateChange(true);
  // Built after the notification, so it can only know the state if the network remembers it and
  // hands it on.
  auto later = network->BuildProcessor("primary-capture");
  EXPECT_NE(early->ToYaml().find("Is camera active: true"), std::string::npos) << early->ToYaml();
  EXPECT_NE(later->ToYaml().find("Is camera active: true"), std::string::npos) << later->ToYaml();
  network->OnCameraStateChange(false);
  EXPECT_NE(early->ToYaml().find("Is camera active: false"), std::string::npos);
}

// Answers a fixed zoom of 0.5 and refuses every SetZoom, values that differ from what a processor
// would answer by itself, so the test can tell who replied.
class FakeMicrophoneControl : public MicrophoneControlInterface {
 public:
  std::vector<MicrophoneDynamicInfo> GetActiveMicrophones() override {
    return {MicrophoneDynamicInfo{}};
  }
  std::optional<MicrophoneDirection> GetDirection() override { return direction; }
  void SetDirection(MicrophoneDirection d) override { direction = d; }
  std::optional<float> GetZoom() override { return 0.5f; }
  bool SetZoom(float) override { return false; }
  std::optional<MicrophoneDirection> direction;
};

TEST_F(GsenetTest, MicrophoneControlGoesToTheFallback) {
  auto network = Network::Build(true, true, 3);
  auto hdmic = network->BuildProcessor("primary-capture");
  auto voip = network->BuildProcessor("voip-gsenet-capture");
  EXPECT_TRUE(hdmic->GetActiveMicrophones().empty());
  EXPECT_FALSE(hdmic->GetDirection().has_value());
  EXPECT_TRUE(hdmic->SetZoom(0.25f));
  EXPECT_EQ(hdmic->GetZoom(), 0.25f);

  FakeMicrophoneControl fallback;
  // Both processors share one fallback, so a direction set through the first can be read back
  // through the second.
  hdmic->set_fallback_microphone_control(&fallback);
  voip->set_fallback_microphone_control(&fallback);
  hdmic->SetDirection(MicrophoneControlInterface::MicrophoneDirection::FRONT);
  EXPECT_EQ(voip->GetDirection(), MicrophoneControlInterface::MicrophoneDirection::FRONT);
  EXPECT_EQ(voip->GetActiveMicrophones().size(), 1u);
  // The refusal comes from the fallback, and the zoom read next is its fixed 0.5, not the 0.75
  // just requested.
  EXPECT_FALSE(hdmic->SetZoom(0.75f));
  EXPECT_EQ(hdmic->GetZoom(), 0.5f);
  EXPECT_TRUE(voip->SetZoom(0.75f));  // VoIP keeps its own zoom
  EXPECT_EQ(voip->GetZoom(), 0.75f);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::gsenet
