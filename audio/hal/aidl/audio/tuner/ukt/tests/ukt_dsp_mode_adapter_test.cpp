/*
 * Drives UktDspModeAdapter with audio mode, route, stream state, sound card and routing events
 * against a simulated sound card, and checks the DSP mode it settles on. The mixer and both
 * listeners write into one shared trace, so a test can compare the order of control writes and
 * listener calls as a single list. Most tests build the adapter through Make, which empties that
 * trace first. The card is installed before the mixer opens it and is reset after each test.
 */
#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioSource;
using Route = tutils::CaptureRouteConfig;
using State = UktDspModeAdapter::State;

// The enum texts must equal what ToString gives for the modes, because the decision table compares
// both with the same string.
constexpr char kCard[] = R"(<sound_card number="0" name="ukt">
  <control name="Audio DSP Mode" type="enum" value="Ambient">
    <enum>Ambient</enum><enum>Record</enum><enum>Telephony</enum><enum>Telephony_QUORV3</enum>
  </control>
  <control name="Mic Spatial Module Enable" type="int" min="0" max="1"/>
</sound_card>)";

// The card's mixer, recording every write into a shared trace.
class TracingMixer : public utils::mixer::TinyalsaMixer {
 public:
  explicit TracingMixer(std::vector<std::string>* trace) : trace_(trace) {}
  bool SetIntegerValue(std::string_view name, int value) override {
    // Traced before the write is tried, so a write that the card refuses still shows up in the
    // trace.
    trace_->push_back("mixer " + std::string(name) + " = " + std::to_string(value));
    return TinyalsaMixer::SetIntegerValue(name, value);
  }
  bool SetEnumValue(std::string_view name, std::string_view text) override {
    trace_->push_back("mixer " + std::string(name) + " = " + std::string(text));
    return TinyalsaMixer::SetEnumValue(name, text);
  }
  // A decision reads the spatial module's state.
  std::optional<int> GetIntegerValue(std::string_view name) const override {
    // Runs before the value is read, on the thread that is deciding, which lets a test notice the
    // moment a decision begins.
    if (on_read) on_read();
    return TinyalsaMixer::GetIntegerValue(name);
  }
  std::function<void()> on_read;

 private:
  std::vector<std::string>* const trace_;
};

// Records each callback under the listener's name, so the trace also shows in which order the
// listeners are called. The trace has no lock of its own; the concurrent test relies on the
// adapter to run one update at a time.
class TracingListener : public DspModeListener {
 public:
  TracingListener(std::string name, std::vector<std::string>* trace)
      : name_(std::move(name)), trace_(trace) {}
  void OnDspModePostChanged(DspMode mode) override {
    trace_->push_back(name_ + " post " + ToString(mode));
  }
  void OnDspModePreChanged(DspMode mode) override {
    trace_->push_back(name_ + " pre " + ToString(mode));
    // Runs inside the callback, while the update is under way and before the new mode has been
    // written.
    if (on_pre) on_pre();
  }
  void OnSpatialCaptureChanged(bool enabled) override {
    trace_->push_back(name_ + " spatial " + (enabled ? "on" : "off"));
  }
  std::function<void()> on_pre;

 private:
  const std::string name_;
  std::vector<std::string>* const trace_;
};

// Owns the card, the mixer, the listeners and the trace that the tests share. trace_ is declared
// before the mixer and the listeners because they keep its address. Tests hold the adapter as a
// local, so it goes before the objects it was given pointers to.
class UktDspModeAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = platform::sim::SoundCards::Install(kCard);
    ASSERT_NE(card_, nullptr);
    ASSERT_TRUE(mixer_.Open(0));
  }
  void TearDown() override { platform::sim::SoundCards::Reset(); }

  std::unique_ptr<UktDspModeAdapter> Make(bool quorv3 = false) {
    auto adapter = std::make_unique<UktDspModeAdapter>(&mixer_, conditions_, quorv3);
    adapter->SetDspModeListeners({&capture_, &telephony_});
    // Setting the listeners already reports the current mode to them; clearing here leaves only
    // what the test itself causes.
    trace_.clear();
    return adapter;
  }
  // Asks the simulated card rather than the adapter, so it shows what was really written.
  std::string Mode() { return card_->Control("Audio DSP Mode").Text(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  std::vector<std::string> trace_;
  TracingMixer mixer_{&trace_};
  // Spatial capture needs the use case, the device and one of the sources to match: a camcorder
  // route on "microphones" qualifies, the same route on "back-microphones" does not.
  const std::vector<SpatialCaptureEnablement> conditions_ = {
      {"primary-capture", "microphones", {AudioSource::CAMCORDER, AudioSource::MIC}}};
  TracingListener capture_{"capture", &trace_};
  TracingListener telephony_{"telephony", &trace_};
};

TEST_F(UktDspModeAdapterTest, DecisionTable) {
  struct Row {
    const char* name;
    bool quorv3;
    AudioMode audio_mode;
    std::vector<Route> routes;
    std::vector<std::pair<const char*, State>> states;
    const char* mode;
  };
  const Route uplink_route{"voice-call-uplink", "microphones", AudioSource::VOICE_CALL, -1};
  const Route camcorder{"primary-capture", "microphones", AudioSource::CAMCORDER, -1};
  // An idle VoIP stream counts as in use, one in standby does not. The quorv3 flag changes the
  // mode for VoIP only, and a voice call beats it. Call screening keeps VoIP from switching the
  // mode but still lets filming do so. The standby events in the IN_CALL and IN_COMMUNICATION rows
  // give the adapter an occasion to decide; the last row shows that IN_CALL with only an unrelated
  // stream leaves the mode at Ambient.
  const Row rows[] = {
      {"voice call",
       false,
       AudioMode::IN_CALL,
       {},
       {{"voice-call-downlink", State::ACTIVE}, {"voice-call-uplink", State::ACTIVE}},
       "Telephony"},
      {"uplink in standby but routed",
       false,
       AudioMode::NORMAL,
       {uplink_route},
       {{"voice-call-downlink", State::ACTIVE}, {"voice-call-uplink", State::STANDBY}},
       "Telephony"},
      {"voip idle counts",
       false,
       AudioMode::NORMAL,
       {},
       {{"voip-playback", State::IDLE}},
       "Telephony"},
      {"voip in standby does not",
       false,
       AudioMode::NORMAL,
       {},
       {{"voip-capture", State::STANDBY}},
       "Ambient"},
      {"voip on quorv3",
       true,
       AudioMode::NORMAL,
       {},
       {{"voip-gsenet-capture", State::ACTIVE}},
       "Telephony_QUORV3"},
      {"voip and a voice call on quorv3",
       true,
       AudioMode::IN_CALL,
       {},
       {{"voip-capture", State::ACTIVE},
        {"voice-call-downlink", State::ACTIVE},
        {"voice-call-uplink", State::ACTIVE}},
       "Telephony"},
      {"call screen with voip",
       false,
       AudioMode::CALL_SCREEN,
       {},
       {{"voip-playback", State::ACTIVE}},
       "Ambient"},
      {"call screen while filming", false, AudioMode::CALL_SCREEN, {camcorder}, {}, "Record"},
      {"in communication on quorv3",
       true,
       AudioMode::IN_COMMUNICATION,
       {},
       {{"voip-playback", State::STANDBY}},
       "Telephony_QUORV3"},
      {"in call without streams",
       false,
       AudioMode::IN_CALL,
       {},
       {{"voip-playback", State::STANDBY}},
       "Telephony"},
      {"filming", false, AudioMode::NORMAL, {camcorder}, {}, "Record"},
      {"other streams are ignored",
       false,
       AudioMode::IN_CALL,
       {},
       {{"deep-buffer-playback", State::ACTIVE}},
       "Ambient"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one card and a new adapter starts from the mode it finds there. Without this
    // reset a row could pass on the mode left by the row before.
    ASSERT_TRUE(card_->Control("Audio DSP Mode").SetText("Ambient"));
    auto adapter = Make(row.quorv3);
    // The audio mode comes first so that the decisions made on the routes and streams below
    // already take it into account.
    adapter->OnAudioModeChanged(row.audio_mode);
    if (!row.routes.empty()) adapter->AddRoutes(row.routes);
    for (const auto& [use_case, state] : row.states)
      adapter->OnStreamStateChanged(use_case, 1, state);
    // The control and the adapter's own record are checked separately, since a failed write can
    // make them differ.
    EXPECT_EQ(Mode(), row.mode);
    EXPECT_EQ(ToString(adapter->dsp_mode()), row.mode);
  }
}

TEST_F(UktDspModeAdapterTest, FilmingSwitchesTheSpatialModuleAroundTheModeChange) {
  // Set directly on the card, so it leaves no trace entry. The module starts switched on, which is
  // why the update has to turn it off before the mode write and on again after it.
  ASSERT_TRUE(card_->Control("Mic Spatial Module Enable").Set(1));
  auto adapter = Make();
  adapter->AddRoutes({{"primary-capture", "microphones", AudioSource::CAMCORDER, -1}});
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "capture pre Record", "telephony pre Record",
                        "mixer Mic Spatial Module Enable = 0", "mixer Audio DSP Mode = Record",
                        "mixer Mic Spatial Module Enable = 1", "capture post Record",
                        "telephony post Record", "capture spatial on", "telephony spatial on"}));
  EXPECT_EQ(Mode(), "Record");

  // Nothing changes: no write, no call.
  trace_.clear();
  // VoIP in standby does not count, so the decision is again Record with spatial capture on, the
  // same as what is in force.
  adapter->OnStreamStateChanged("voip-playback", 1, State::STANDBY);
  EXPECT_TRUE(trace_.empty());
}

TEST_F(UktDspModeAdapterTest, SpatialCaptureFollowsTheRouteWithoutAModeChange) {
  auto adapter = Make();
  // A MIC source meets the spatial condition but does not ask for Record, so the module is
  // switched while the mode stays Ambient and no pre or post call is made.
  adapter->AddRoutes({{"primary-capture", "microphones", AudioSource::MIC, -1}});
  EXPECT_EQ(trace_, (std::vector<std::string>{"mixer Mic Spatial Module Enable = 1",
                                              "capture spatial on", "telephony spatial on"}));
  trace_.clear();
  adapter->RemoveRoutes({{"primary-capture", "microphones", AudioSource::MIC, -1}});
  EXPECT_EQ(trace_, (std::vector<std::string>{"mixer Mic Spatial Module Enable = 0",
                                              "capture spatial off", "telephony spatial off"}));
}

TEST_F(UktDspModeAdapterTest, OfflineStoresTheUpdateAndOnlineDropsIt) {
  auto adapter = Make();
  platform::testing::LogCapture log;
  adapter->OnSoundCardStateChanged(false);
  EXPECT_EQ(adapter->dsp_mode(), DspMode::kUnknown);
  // The decision is still made while the card is offline, but it is only stored: no control is
  // written and no listener is called.
  adapter->OnStreamStateChanged("voip-playback", 1, State::ACTIVE);
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(log.Contains(
      "UpdateAndDispatch: During SSR, store update state: Update mode = Telephony, "
      "should_dsp_mode_update_to_listeners = 1, should_spatial_capture_disable = 0, "
      "should_spatial_capture_enabled = 0, should_spatial_capture_update_to_listeners = 0",
      android::base::INFO, "AHal::UktDspModeAdapter"));
  EXPECT_NE(adapter->ToYaml().find("Next dsp mode: Telephony"), std::string::npos);

  // The restarted DSP reports its own mode; the stored update is dropped.
  ASSERT_TRUE(card_->Control("Audio DSP Mode").SetText("Record"));
  // Coming back online takes over the mode read from the card without writing it or telling the
  // listeners, hence the empty trace below.
  adapter->OnSoundCardStateChanged(true);
  EXPECT_EQ(adapter->dsp_mode(), DspMode::kRecord);
  EXPECT_TRUE(trace_.empty());
  EXPECT_NE(adapter->ToYaml().find("Stored update state: None"), std::string::npos);
  // The next event decides afresh.
  adapter->OnStreamStateChanged("voip-capture", 1, State::ACTIVE);
  EXPECT_EQ(Mode(), "Telephony");
  EXPECT_EQ(trace_.front(), "capture pre Telephony");
}

TEST_F(UktDspModeAdapterTest, ListenersHearTheModeWhenSetAndSetDspModeTellsNobody) {
  ASSERT_TRUE(card_->Control("Audio DSP Mode").SetText("Telephony"));
  // Built without Make, which would clear the very call this test wants to see.
  UktDspModeAdapter adapter(&mixer_, conditions_, false);
  adapter.SetDspModeListeners({&capture_});
  EXPECT_EQ(trace_, std::vector<std::string>{"capture post Telephony"});
  trace_.clear();
  // Asking for the current mode or for kUnknown succeeds without a write. A real change is
  // written, but the listeners are not told.
  EXPECT_TRUE(adapter.SetDspMode(DspMode::kTelephony));
  EXPECT_TRUE(adapter.SetDspMode(DspMode::kUnknown));
  EXPECT_TRUE(trace_.empty());
  EXPECT_TRUE(adapter.SetDspMode(DspMode::kAmbient));
  EXPECT_EQ(trace_, std::vector<std::string>{"mixer Audio DSP Mode = Ambient"});
  card_->Control("Audio DSP Mode").FailWrites(true);
  platform::testing::LogCapture log;
  // A direct SetDspMode that fails reports false and keeps the old mode, unlike the stream update
  // further down, which moves on to Telephony all the same.
  EXPECT_FALSE(adapter.SetDspMode(DspMode::kRecord));
  EXPECT_EQ(adapter.dsp_mode(), DspMode::kAmbient);
  EXPECT_TRUE(log.Contains("SetDspMode: Failed to set ukt mode: Record", android::base::ERROR));

  // A failed write in an update still moves the mode and tells the listeners.
  adapter.OnStreamStateChanged("voip-capture", 1, State::ACTIVE);
  EXPECT_EQ(adapter.dsp_mode(), DspMode::kTelephony);
  EXPECT_TRUE(log.Contains("ProcessUpdating: Failed to set ukt mode: Telephony"));
  EXPECT_EQ(trace_.back(), "capture post Telephony");
}

// An update on another thread while one is being applied is not even
// decided until that one's last step. The check waits a little for the
// other thread to decide; a correct adapter keeps it waiting.
TEST_F(UktDspModeAdapterTest, ApplyStepsOfConcurrentUpdatesDoNotInterleave) {
  auto adapter = Make();
  std::mutex mutex;
  std::condition_variable decided_cv;
  bool decided = false;
  bool fired = false;
  std::thread second;
  capture_.on_pre = [&] {
    // The second update calls this hook too, for its change to Ambient. Starting another thread
    // then would assign to a std::thread that is still joinable, which ends the program.
    if (fired) return;
    fired = true;
    // Installed only now, when the first update has already made its decision, so that a read seen
    // by this hook belongs to the second one.
    mixer_.on_read = [&] {
      std::lock_guard lock(mutex);
      decided = true;
      decided_cv.notify_one();
    };
    second =
        std::thread([&] { adapter->OnStreamStateChanged("voip-playback", 1, State::STANDBY); });
    // wait_for releases the mutex while it waits, so the read hook can set the flag at once if the
    // second update gets that far. Running into the 50 ms timeout is the expected result.
    std::unique_lock lock(mutex);
    EXPECT_FALSE(decided_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return decided; }))
        << "the second update was decided while the first was being applied";
  };
  adapter->OnStreamStateChanged("voip-playback", 1, State::ACTIVE);
  // The join comes before the hook is cleared and before decided and the trace are read, as the
  // second thread uses all of them.
  second.join();
  // The hook refers to locals of this test, while the mixer belongs to the fixture and outlives
  // them.
  mixer_.on_read = nullptr;
  // Shows that the second update did read the module state in the end, so the timeout above was a
  // real wait and not a hook that never ran.
  EXPECT_TRUE(decided);
  EXPECT_EQ(trace_,
            (std::vector<std::string>{"capture pre Telephony", "telephony pre Telephony",
                                      "mixer Audio DSP Mode = Telephony", "capture post Telephony",
                                      "telephony post Telephony", "capture pre Ambient",
                                      "telephony pre Ambient", "mixer Audio DSP Mode = Ambient",
                                      "capture post Ambient", "telephony post Ambient"}));
}

TEST_F(UktDspModeAdapterTest, RoutingBecomesActiveRoutes) {
  auto adapter = Make();
  Edge camcorder;
  camcorder.direction = Edge::Direction::kInput;
  camcorder.use_case = "primary-capture";
  camcorder.device_interface_name = "back-microphones";
  camcorder.device_extras.source = AudioSource::CAMCORDER;
  // The index mask 0xF has four bits set, hence the four channels expected below and in the YAML.
  camcorder.use_case_attributes.channel_layout =
      ::aidl::android::media::audio::common::AudioChannelLayout::make<
          ::aidl::android::media::audio::common::AudioChannelLayout::indexMask>(0xF);
  EXPECT_EQ(DspModeAdapter::ChannelCount(camcorder), 4);
  // In each pair the first pointer is the edge that goes and the second the one that comes; null
  // means there is none. The graph follows, and the mode is checked only after both calls.
  adapter->OnHighestPriorityEdgesChanged({{nullptr, &camcorder}});
  RoutingGraph graph;
  graph.edges = {camcorder};
  graph.highest_priority_edges = {camcorder};
  adapter->OnRoutingGraphChanged(graph);
  EXPECT_EQ(Mode(), "Record");
  EXPECT_NE(adapter->ToYaml().find("Channel count: 4"), std::string::npos);
  adapter->OnHighestPriorityEdgesChanged({{&camcorder, nullptr}});
  adapter->OnRoutingGraphChanged(RoutingGraph{});
  EXPECT_EQ(Mode(), "Ambient");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
