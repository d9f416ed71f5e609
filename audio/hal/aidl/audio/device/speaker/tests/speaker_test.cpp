/*
 * Drives a Speaker against a simulated sound card and checks what reaches the codec, the mixer
 * controls, the state listener and the log. Tests build speakers through the fixture's Make, which
 * supplies a fake codec, a shared path controller, a fake proximity sensor, and a clock and sleep
 * under test control. Path changes are read back from the card, where every path switches one
 * control of its own name. The card and the path file must be in place before the path controller
 * is reset. The speaker owns its fake codec, so a test's raw codec pointer is good only while that
 * speaker lives.
 */
#include "audio/hal/aidl/audio/device/speaker/speaker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <sstream>

#include "audio/hal/aidl/audio/audio_route_path_controller.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker {
namespace {

using platform::sim::SoundCards;

// One bool control per path, so that the card shows which paths are applied.
const char* const kPaths[] = {
    "hostless-ulC spk-vi", "adapted-speaker", "adapted-speaker-safe", "adapted-earpiece",
    "adapted-voice-speaker", "adapted-voice-earpiece", "adapted-speaker-battery-throttled",
    "adapted-voice-speaker-battery-throttled", "adapted-voice-speaker-acoustic-shock",
    "rotation-0", "rotation-90", "rotation-180", "rotation-0-playback", "rotation-90-playback",
    "rotation-180-playback"};

// Pcm 15 is the capture stream that the enable test looks up to see whether the speaker has opened
// and started it. The controls start at 0, so a fresh card shows no path as applied.
std::string CardXml() {
  std::string xml = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="15" direction="capture" formats="S16_LE" channels="1-8"/>)";
  for (const char* path : kPaths) {
    xml += std::string("<control name=\"") + path + "\" type=\"bool\" value=\"0\"/>";
  }
  return xml + "</sound_card>";
}

// The top-level ctl entries give the initial values and each path then sets its own control to 1.
// Removing a path or resetting the mixer therefore brings the control back to 0, which is what
// Applied() relies on.
std::string PathsXml() {
  std::string xml = "<mixer>";
  for (const char* path : kPaths) xml += std::string("<ctl name=\"") + path + "\" value=\"0\"/>";
  for (const char* path : kPaths) {
    xml += std::string("<path name=\"") + path + "\"><ctl name=\"" + path + "\" value=\"1\"/></path>";
  }
  return xml + "</mixer>";
}

// A codec that records what the speaker asks of it; its health thread
// waits until told to exit.
class FakeCodec : public CodecInterface {
 public:
  bool Enable(const std::string& port) override {
    calls.push_back("Enable " + port);
    return true;
  }
  bool Disable(const std::string& port) override {
    calls.push_back("Disable " + port);
    return true;
  }
  void UpdateSoundCardState(bool online) override {
    calls.push_back(std::string("SoundCard ") + (online ? "on" : "off"));
  }
  // The wait releases the speaker mutex, so other users of it can go on while this thread sleeps.
  // Because the predicate looks at the flag first, an exit requested before the thread gets here
  // is not lost.
  void ProcessHealthDataThread(std::mutex& speaker_mutex) override {
    // A Linux thread name is at most 15 characters plus the terminating null, hence 16 bytes.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::unique_lock lock(speaker_mutex);
    health_thread_name = name;
    exit_condition.wait(lock, [this] { return exiting; });
  }
  // The flag changes under the mutex that the health thread waits with, so the notification cannot
  // fall between its check of the flag and its going to sleep. The caller must not already hold
  // the mutex, as std::mutex cannot be locked twice by one thread.
  void ExitProcessHealthDataThread(std::mutex& speaker_mutex) override {
    std::lock_guard lock(speaker_mutex);
    exiting = true;
    exit_condition.notify_all();
  }
  void ApplyCalibrationThread() override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    calibration_thread_name = name;
    calls.push_back("Calibration");  // under the speaker mutex, as Enable
  }
  bool EnableHibernate(bool on) override {
    calls.push_back(std::string("Hibernate ") + (on ? "on" : "off"));
    return hibernate_result;
  }
  bool IsCodecReady() override { return true; }
  bool UpdateAudioMode(AudioMode mode) override {
    calls.push_back("Mode " + toString(mode));
    return true;
  }
  void UpdateSpeakerCount(int count) override { speaker_count = count; }
  std::vector<float> GetSpeakerPower() override { return {1.5f, 2.5f}; }
  void Dump(const utils::DumpsysInfo&) override {}

  // Calls in order of arrival, each as a name and its argument. The speaker count goes to its own
  // field instead, so exact comparisons of this list need not mention it.
  std::vector<std::string> calls;
  int speaker_count = 0;
  // Answer to EnableHibernate; the call is recorded whichever value is set.
  bool hibernate_result = true;
  std::string health_thread_name;
  std::string calibration_thread_name;
  std::condition_variable exit_condition;
  // Guarded by the speaker mutex and never cleared, so one codec serves one run of the health
  // thread.
  bool exiting = false;
};

// Keeps the registered listener so that a test can play the sensor by calling it directly. A null
// listener means that nobody is listening at the moment.
class FakeSensor : public utils::adaptedinfo::SensorWrapper {
 public:
  int RegisterListener(utils::adaptedinfo::AudioSensorType type,
                       utils::adaptedinfo::SensorValueListener* l) override {
    EXPECT_EQ(type, utils::adaptedinfo::AudioSensorType::PROXIMITY);
    listener = l;
    return 0;
  }
  int UnregisterListener(utils::adaptedinfo::SensorValueListener*) override {
    listener = nullptr;
    return 0;
  }
  utils::adaptedinfo::SensorValueListener* listener = nullptr;
};

// States are stored as numbers in front of the port: enabling "speaker" is expected as "1 speaker"
// and disabling it as "0 speaker".
class RecordingStateListener : public StateListener {
 public:
  void OnStateChanged(State state, std::string_view port) override {
    events.push_back(std::to_string(static_cast<int>(state)) + " " + std::string(port));
  }
  std::vector<std::string> events;
};

// Speakers are locals of the test bodies and keep pointers to these members, so they are gone
// before TearDown runs and before the members are destroyed.
class SpeakerTest : public ::testing::Test {
 protected:
  // The order matters: resetting the paths for card 0 needs both the installed card and the file.
  // A failed assertion here makes gtest skip the test body, so tests can use card_ without
  // checking it.
  void SetUp() override {
    card_ = SoundCards::Install(CardXml());
    ASSERT_NE(card_, nullptr);
    root_.WriteFile("/vendor/etc/mixer_paths_aidl.xml", PathsXml());
    ASSERT_TRUE(paths_.Reset(0));
  }
  void TearDown() override { SoundCards::Reset(); }

  // The raw pointer is taken before the codec is moved into the speaker, which owns it from then
  // on.
  std::unique_ptr<Speaker> Make(const std::string& args, FakeCodec** codec = nullptr) {
    auto fake = std::make_unique<FakeCodec>();
    if (codec != nullptr) *codec = fake.get();
    auto speaker =
        std::make_unique<Speaker>(std::move(fake), &paths_, 0, &metric_, &sensor_, args);
    speaker->AddStateListener(&states_);
    // The control may be absent, hence the check. Requested sleeps are only noted down, and time
    // stands still until a test moves now_, so durations come out exact and no test really waits.
    if (AdaptedRouteControl* control = speaker->adapted_route_control()) {
      control->set_sleep([this](std::chrono::milliseconds ms) { sleeps_.push_back(ms); });
      control->set_clock([this] { return now_; });
    }
    return speaker;
  }
  // The paths whose controls are on.
  std::vector<std::string> Applied() {
    // The result follows the order of kPaths, not the order in which paths were applied, so
    // expected lists must be written in that order.
    std::vector<std::string> applied;
    for (const char* path : kPaths) {
      if (card_->Control(path).Value() != 0) applied.push_back(path);
    }
    return applied;
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  AudioRoutePathController paths_{"/vendor/etc/mixer_paths_aidl.xml"};
  metric::AudioMetric metric_;
  FakeSensor sensor_;
  RecordingStateListener states_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::chrono::steady_clock::time_point now_{};
};

// Counts 5 and 1 are refused and leave 2, while 3 and 4 are taken. The codec must be told the
// resulting count, not the refused one.
TEST_F(SpeakerTest, ArgumentsSetCountAndFlags) {
  const struct {
    const char* args;
    int count;
    const char* log;
  } kCases[] = {
      {"SpeakerNum=5", 2, "SetArgs: invalid speaker number 5"},
      {"SpeakerNum=1", 2, "SetArgs: invalid speaker number 1"},
      {"SpeakerNum=3", 3, "SetArgs: speaker count is 3"},
      {"Rotation SpeakerNum=4 AcousticShockProtection NoSpeakerEarpiece", 4,
       "SetArgs: project doesn't have speaker-earpiece"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    // Capturing starts before Make because the arguments are handled while the speaker is
    // constructed.
    platform::testing::LogCapture log;
    FakeCodec* codec = nullptr;
    auto speaker = Make(c.args, &codec);
    EXPECT_EQ(speaker->speaker_count(), c.count);
    EXPECT_EQ(codec->speaker_count, c.count);
    EXPECT_TRUE(log.Contains(c.log));
  }
}

// There is no timeout here: a health thread that never exits shows up as a test hanging in the
// final reset, not as a failed expectation.
TEST_F(SpeakerTest, ThreadsAreNamedAndStopWithTheSpeaker) {
  FakeCodec* codec = nullptr;
  auto speaker = Make("", &codec);
  ASSERT_TRUE(speaker->Initialize());
  // The calibration thread writes its name without a lock that this test takes, so the name may be
  // read only once the calibration is over.
  speaker->WaitForCalibration();
  // The kernel keeps the first 15 characters.
  EXPECT_EQ(codec->calibration_thread_name, "apply-calibrati");
  {
    // The health thread holds the speaker mutex only while it is not waiting.
    speaker->OnThrottleCurrentLimitChanged(false);
  }
  speaker.reset();  // joins both threads
  SUCCEED();
}

TEST_F(SpeakerTest, CalibrationComesBeforeTheFirstEnable) {
  // The calibration resets the mixer paths: an enable that overtook it
  // would lose its routes.
  for (int i = 0; i < 20; ++i) {
    // The order depends on thread timing, so one good round proves little; each of the twenty
    // rounds races a new speaker and codec.
    FakeCodec* codec = nullptr;
    auto speaker = Make("", &codec);
    ASSERT_TRUE(speaker->Initialize());
    ASSERT_TRUE(speaker->Enable("speaker"));
    // Enable has returned and the calibration is done, so nothing appends to the list while it is
    // compared.
    speaker->WaitForCalibration();
    ASSERT_EQ(codec->calls, (std::vector<std::string>{"Calibration", "Enable speaker"}));
  }
}

TEST_F(SpeakerTest, EnableRunsIvCaptureAdaptedRouteAndListeners) {
  FakeCodec* codec = nullptr;
  auto speaker = Make("", &codec);
  // The second argument selects the capture side, matching the direction that CardXml declares.
  auto& iv = card_->Pcm(15, false);
  ASSERT_TRUE(speaker->Enable("speaker"));
  EXPECT_EQ(Applied(), (std::vector<std::string>{"hostless-ulC spk-vi", "adapted-speaker"}));
  ASSERT_TRUE(iv.IsOpen());
  EXPECT_TRUE(iv.IsRunning());
  // The card would take 1 to 8 channels, so 2 is the speaker's own choice and not a limit of the
  // card.
  EXPECT_EQ(iv.open_config()->channels, 2u);
  EXPECT_EQ(iv.open_config()->period_count, 2u);
  // Initialize was not called, so no "Calibration" entry comes before this one.
  EXPECT_EQ(codec->calls, std::vector<std::string>{"Enable speaker"});
  EXPECT_EQ(states_.events, std::vector<std::string>{"1 speaker"});

  ASSERT_TRUE(speaker->Disable("speaker"));
  EXPECT_TRUE(Applied().empty());
  EXPECT_FALSE(iv.IsRunning());
  EXPECT_EQ(codec->calls.back(), "Disable speaker");
  EXPECT_EQ(states_.events.back(), "0 speaker");
  EXPECT_EQ(speaker->GetSpeakerPower(), (std::vector<float>{1.5f, 2.5f}));
  speaker->OnSoundCardStateChanged(false);
  EXPECT_EQ(codec->calls.back(), "SoundCard off");
}

// The throttled state outranks the safe port: in IN_COMMUNICATION with the battery flag set,
// "speaker-safe" gets the throttled voice route. RINGTONE uses the non-voice routes, as NORMAL
// does.
TEST_F(SpeakerTest, AdaptedRouteFollowsModeBatteryAndPort) {
  using M = AudioMode;
  const struct {
    M mode;
    bool battery;
    const char* port;
    const char* route;
  } kCases[] = {
      {M::NORMAL, false, "speaker", "adapted-speaker"},
      {M::NORMAL, false, "speaker-safe", "adapted-speaker-safe"},
      {M::RINGTONE, false, "speaker-earpiece", "adapted-earpiece"},
      {M::IN_CALL, false, "speaker", "adapted-voice-speaker"},
      {M::IN_COMMUNICATION, true, "speaker-safe", "adapted-voice-speaker-battery-throttled"},
      {M::IN_CALL, false, "speaker-earpiece", "adapted-voice-earpiece"},
      {M::NORMAL, true, "speaker", "adapted-speaker-battery-throttled"},
      {M::NORMAL, false, "telephony-tx", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.route);
    // A new speaker per row keeps the mode and battery state of one row out of the next. Both are
    // set before Enable, so the rows check the choice made while enabling, not a switch on a
    // running port.
    auto speaker = Make("");
    speaker->OnAudioModeChanged(c.mode);
    speaker->OnThrottleCurrentLimitChanged(c.battery);
    ASSERT_TRUE(speaker->Enable(c.port));
    EXPECT_EQ(speaker->adapted_route_control()->route(), c.route);
    ASSERT_TRUE(speaker->Disable(c.port));
    EXPECT_EQ(speaker->adapted_route_control()->route(), "");
  }
}

TEST_F(SpeakerTest, DisablingAnotherPortWarnsAndStillRemovesTheRoute) {
  platform::testing::LogCapture log;
  auto speaker = Make("");
  ASSERT_TRUE(speaker->Enable("speaker"));
  // The mismatch is only logged: Disable still succeeds, and the route that was chosen for
  // "speaker" is removed.
  ASSERT_TRUE(speaker->Disable("speaker-earpiece"));
  EXPECT_TRUE(log.Contains("Disable: invalid disabled device speaker-earpiece, enabled "
                           "device:speaker",
                           android::base::WARNING));
  EXPECT_EQ(speaker->adapted_route_control()->route(), "");
}

TEST_F(SpeakerTest, AcousticShockInACallIsProtectedAndCounted) {
  platform::testing::LogCapture log;
  auto speaker = Make("AcousticShockProtection");
  ASSERT_TRUE(speaker->Initialize());
  speaker->WaitForCalibration();
  speaker->OnAudioModeChanged(AudioMode::IN_CALL);
  ASSERT_TRUE(speaker->Enable("speaker"));
  // Proximity is listened to only in a call on "speaker".
  ASSERT_NE(sensor_.listener, nullptr);
  // A reading of 0 starts the episode: the speaker moves to the shock route and asks for a single
  // 34 ms sleep, which the fixture records.
  sensor_.listener->OnSensorValueChanged(0);
  EXPECT_EQ(speaker->adapted_route_control()->route(), "adapted-voice-speaker-acoustic-shock");
  EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(34)});

  // The clock has to move before the mode changes, because leaving the call closes the episode.
  // The 1500 ms added here are the duration expected in the log.
  now_ += std::chrono::milliseconds(1500);
  speaker->OnAudioModeChanged(AudioMode::NORMAL);
  EXPECT_EQ(sensor_.listener, nullptr);
  EXPECT_EQ(speaker->adapted_route_control()->route(), "adapted-speaker");
  // One record of the episode reaches the metric hub.
  EXPECT_TRUE(log.Contains("WriteAdaptedInfo: feature: acoustic_shock, active_count: 1, "
                           "active_duration_ms: 1500",
                           android::base::INFO));
}

// Rotation paths are applied even before a port is enabled, and each new angle replaces the paths
// of the one before.
TEST_F(SpeakerTest, FourSpeakersRotateOutsideCalls) {
  auto speaker = Make("SpeakerNum=4 Rotation");
  speaker->OnScreenRotationChanged(ScreenRotation::DEG_90);
  EXPECT_EQ(Applied(), (std::vector<std::string>{"rotation-90", "rotation-90-playback"}));
  speaker->OnScreenRotationChanged(ScreenRotation::DEG_180);
  EXPECT_EQ(Applied(), (std::vector<std::string>{"rotation-180", "rotation-180-playback"}));

  // In a call only the rotation path follows; enabling later keeps it.
  speaker->OnAudioModeChanged(AudioMode::IN_CALL);
  speaker->OnScreenRotationChanged(ScreenRotation::DEG_0);
  EXPECT_EQ(card_->Control("rotation-0").Value(), 1);
  EXPECT_EQ(card_->Control("rotation-0-playback").Value(), 0);
  speaker->OnAudioModeChanged(AudioMode::NORMAL);
  ASSERT_TRUE(speaker->Enable("speaker"));
  // Rotation 0 was reported during the call, when its playback path was held back. Back in NORMAL
  // mode, the enabled speaker applies it without a new rotation event.
  EXPECT_EQ(card_->Control("rotation-0-playback").Value(), 1);

  // Two speakers never rotate.
  auto two = Make("Rotation");
  two->OnScreenRotationChanged(ScreenRotation::DEG_90);
  // The first speaker left rotation-90 when it turned to 180 degrees, so this control was already
  // back at 0 and only the second speaker could have set it again.
  EXPECT_EQ(card_->Control("rotation-90").Value(), 0);
}

// Configure answers 0 when the configuration is accepted and 1 when the port has to be
// disconnected first. Once connected, a different port or a different voice flag is enough to get
// 1.
TEST_F(SpeakerTest, ReconfigurationWhileConnectedNeedsADisconnect) {
  platform::testing::LogCapture log;
  auto speaker = Make("");
  InterfaceConfig voice;
  voice.voice = true;
  EXPECT_EQ(speaker->Configure("speaker", {}), 0);
  Edge edge;
  edge.use_case = "primary-playback";
  edge.device_interface_name = "speaker";
  ASSERT_TRUE(speaker->Connect(edge));
  EXPECT_EQ(speaker->Configure("speaker", {}), 0);
  EXPECT_EQ(speaker->Configure("speaker-safe", {}), 1);
  EXPECT_EQ(speaker->Configure("speaker", voice), 1);
  // The previous configuration is still "speaker" although "speaker-safe" was requested in
  // between: a refused configuration does not replace the stored one.
  EXPECT_TRUE(log.Contains("previous config [speaker, voice: false, hac: false], new config "
                           "[speaker, voice: true, hac: false], request reconfiguration"));
  ASSERT_TRUE(speaker->Disable("speaker"));
  // After Disable both the port and the voice flag may change at once.
  EXPECT_EQ(speaker->Configure("speaker-safe", voice), 0);
}

TEST_F(SpeakerTest, ScreenStateReachesTheCodec) {
  platform::testing::LogCapture log;
  FakeCodec* codec = nullptr;
  auto speaker = Make("", &codec);
  speaker->OnScreenStateChanged(true);
  EXPECT_EQ(codec->calls.back(), "Hibernate on");
  // A refusal by the codec ends up as an error in the log.
  codec->hibernate_result = false;
  speaker->OnScreenStateChanged(false);
  EXPECT_TRUE(log.Contains("OnScreenStateChanged: Failed to UpdateScreenState",
                           android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker
