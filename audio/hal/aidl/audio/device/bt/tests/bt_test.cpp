// The Bluetooth device as the router, the front ends and the stream manager
// drive it, observed on the simulated card's controls and the session stand-in.
#include "audio/hal/aidl/audio/device/bt/bt.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "platform/logcapture/log_capture.h"
#include "platform/stats/stats_service.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {
namespace {

using testing::BtEnvironment;
namespace bta = ::aidl::android::hardware::bluetooth::audio;
using Reply = bta::BluetoothAudioSession::Reply;
using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::common::SinkMetadata;
using ::aidl::android::hardware::audio::common::SourceMetadata;
using ::aidl::android::hardware::audio::core::IBluetooth;
using ::aidl::android::media::audio::common::AudioLatencyMode;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioUsage;
using ::aidl::android::media::audio::common::Boolean;

constexpr char kA2dp[] = "bluetooth-a2dp-speaker";
constexpr char kLeHeadset[] = "bluetooth-low-energy-headset";
constexpr char kLeMic[] = "bluetooth-low-energy-headset-microphones";
constexpr char kSco[] = "bluetooth-sco-headset";

AudioPort Port(int32_t id, const std::string& name) {
  AudioPort port;
  port.id = id;
  port.name = name;
  return port;
}

Edge EdgeTo(const std::string& use_case, const std::string& port) {
  Edge edge;
  edge.use_case = use_case;
  edge.device_interface_name = port;
  return edge;
}

SourceMetadata Tracks(std::initializer_list<AudioUsage> usages) {
  SourceMetadata md;
  for (AudioUsage usage : usages) {
    PlaybackTrackMetadata track;
    track.usage = usage;
    md.tracks.push_back(track);
  }
  return md;
}

// Three sessions are installed and configured before the device is built. The tests script their
// replies, count the calls they receive, and read the resulting mode and encoder bytes from the
// mixer controls.
class BluetoothTest : public BtEnvironment {
 protected:
  void SetUp() override {
    BtEnvironment::SetUp();
    a2dp_ = Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    a2dp_->SetAudioConfig(testing::SbcConfig());
    le_ = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    le_->SetAudioConfig(testing::TwoActiveStreams());
    le_in_ = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_DECODING_DATAPATH);
    le_in_->SetAudioConfig(testing::LeLc3Config({{u'\x44', 1, true}}));
    // The remote latency is not polled here: a started session shows what
    // was measured at its start.
    BtTimeouts timeouts = testing::ShortTimeouts();
    timeouts.poll_interval = std::chrono::hours(1);
    // No metric object is passed; the usage test builds its own device with one.
    bt_.emplace(&mixer_, &router_, nullptr, timeouts);
    ASSERT_TRUE(bt_->Initialize());
  }
  void TearDown() override {
    // The device keeps using the mixer and router of the base environment, so it has to go before
    // they are torn down.
    bt_.reset();
    BtEnvironment::TearDown();
  }

  // The router's configure, commit and enable of one port.
  bool Route(const std::string& port) {
    // Takes the router's mutex for all three steps, so tests call Route without holding it.
    std::lock_guard lock(router_.mutex());
    InterfaceConfig config;
    int result = bt_->Configure(port, config);
    // The first answer drops what was pending, so the port has to be configured again before
    // Commit has anything to apply.
    if (result == Device::kConfigureDisconnectDevice) result = bt_->Configure(port, config);
    return result == Device::kConfigureAccepted && bt_->Commit() && bt_->Enable(port);
  }

  // Builds the device again, its monitor pausing as `pause` says.
  void RebuildWithPause(testing::ManualWait& pause,
                        BtTimeouts timeouts = testing::ShortTimeouts()) {
    // The timeouts passed here replace those of SetUp, including its one-hour poll interval, so a
    // rebuilt device polls the latency at the short interval again.
    timeouts.retry_waiter = pause.AsWaiter();
    bt_.reset();
    bt_.emplace(&mixer_, &router_, nullptr, timeouts);
    ASSERT_TRUE(bt_->Initialize());
  }

  std::vector<uint8_t> EncoderControl() { return Control(Bluetooth::kEncoderControl).Bytes(); }
  std::string Mode() { return Control(Bluetooth::kModeControl).Text(); }

  std::shared_ptr<bta::BluetoothAudioSession> a2dp_, le_, le_in_;
  // Optional, so that a test can destroy the device at a chosen moment or build it again with
  // other timeouts.
  std::optional<Bluetooth> bt_;
};

TEST_F(BluetoothTest, A2dpHeadsetPlays) {
  // The port id serves for connecting, disconnecting and latency queries, while the routing calls
  // go by the port's name.
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  ASSERT_TRUE(Route(kA2dp));
  EXPECT_EQ(Mode(), "A2DP_ENC_SBC");
  // The control reads back 32 bytes: the encoder record at the front and zeros up to the end.
  std::vector<uint8_t> expected(32, 0);
  const auto record = bt_->a2dp().encoder_record();
  std::copy(record.begin(), record.end(), expected.begin());
  EXPECT_EQ(EncoderControl(), expected);
  EXPECT_TRUE(a2dp_->started());
  EXPECT_EQ(bt_->a2dp().state(), State::kStarted);
  EXPECT_EQ(bt_->GetLatency(30), 0) << "measured, not yet polled";

  ASSERT_TRUE(bt_->Disable(kA2dp));
  EXPECT_FALSE(a2dp_->started());
  // No poll has run, so the wrapper's measured value is still 0; this 200 comes from elsewhere,
  // for a stream that is not started.
  EXPECT_EQ(bt_->GetLatency(30), 200);
  EXPECT_EQ(bt_->current_mode(), std::nullopt) << "forgotten with the last port";
  EXPECT_EQ(Mode(), "A2DP_ENC_SBC") << "the control keeps its value";

  EXPECT_FALSE(bt_->ConnectDevice(Port(30, kA2dp))) << "already connected";
  EXPECT_TRUE(bt_->DisconnectDevice(30));
  EXPECT_FALSE(bt_->DisconnectDevice(30));
  // Disconnecting ends the registration, which is what takes the session from standby to disabled.
  EXPECT_EQ(bt_->a2dp().state(), State::kDisabled);
}

TEST_F(BluetoothTest, ScoSkipsA2dpButCountsTheEnable) {
  IBluetooth::ScoConfig sco;
  sco.isEnabled = Boolean{true};
  sco.mode = IBluetooth::ScoConfig::Mode::SCO_WB;
  const IBluetooth::ScoConfig result = bt_->SetScoConfig(sco);
  EXPECT_EQ(result.isNrecEnabled, Boolean{false});
  EXPECT_EQ(result.mode, IBluetooth::ScoConfig::Mode::SCO_WB);
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  // Taken before Enable, so that an unchanged count proves the encoder record was not written
  // while SCO is on.
  const int writes = Control(Bluetooth::kEncoderControl).WriteCount();
  platform::testing::LogCapture log;
  std::lock_guard lock(router_.mutex());
  EXPECT_TRUE(bt_->Enable(kA2dp));
  EXPECT_TRUE(log.Contains("skip starting A2DP stream since is_sco_enabled: 1"));
  EXPECT_EQ(Control(Bluetooth::kEncoderControl).WriteCount(), writes);
  EXPECT_EQ(a2dp_->CountCalls("StartStream"), 0u);
  // Only the A2DP start is held back by SCO; the SCO port itself is enabled and sets its own mode.
  EXPECT_TRUE(bt_->Enable(kSco));
  EXPECT_EQ(Mode(), "ESCO");
  EXPECT_TRUE(bt_->Disable(kSco));
  // The skipped start was still counted as an enable, so this first Disable balances it. The
  // second one finds nothing left, which is logged but still returns true.
  EXPECT_TRUE(bt_->Disable(kA2dp));
  EXPECT_TRUE(bt_->Disable(kA2dp));
  EXPECT_TRUE(log.Contains("Disable: no device could be disabled"));
}

TEST_F(BluetoothTest, ModeChangeWithEdgesConnectedNeedsADisconnect) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(31, kLeHeadset)));
  ASSERT_TRUE(Route(kLeHeadset));
  EXPECT_EQ(Mode(), "BLE_ENC_LC3");
  // This connected edge is what turns the coming mode change into a request to disconnect.
  ASSERT_TRUE(bt_->Connect(EdgeTo("primary-playback", kLeHeadset)));

  // Differs from the SBC configuration of SetUp, so the mode text at the end shows that this one
  // was used.
  a2dp_->SetAudioConfig(testing::AacConfig());
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  std::lock_guard lock(router_.mutex());
  platform::testing::LogCapture log;
  // LE is the running mode and A2DP needs another, so the port is not accepted while the LE edge
  // is connected.
  EXPECT_EQ(bt_->Configure(kA2dp, {}), Device::kConfigureDisconnectDevice);
  EXPECT_TRUE(log.Contains(": need to disconnect all edges"));
  EXPECT_FALSE(bt_->Commit()) << "the pending list was emptied";
  EXPECT_TRUE(log.Contains(": no configuration found."));
  ASSERT_TRUE(bt_->Disconnect(EdgeTo("primary-playback", kLeHeadset)));
  EXPECT_EQ(bt_->Configure(kA2dp, {}), Device::kConfigureAccepted);
  // Configure only queues the change; the control keeps the LE mode until Commit writes the new
  // one.
  EXPECT_EQ(Mode(), "BLE_ENC_LC3");
  EXPECT_TRUE(bt_->Commit());
  EXPECT_EQ(Mode(), "A2DP_ENC_AAC");

  // Three calls for the same port leave three pending entries, one above the expected two. Commit
  // complains in the log and still succeeds.
  for (int i = 0; i < 3; ++i) bt_->Configure(kA2dp, {});
  EXPECT_TRUE(bt_->Commit());
  EXPECT_TRUE(log.Contains(": expect at most 2 interface configs but found 3 configs."));
}

TEST_F(BluetoothTest, SessionThatNeverAnswersIsRetriedByTheMonitor) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  // With this reply the session takes the start request and gives no answer until the test
  // releases it.
  a2dp_->SetStartReply(Reply::kHold);
  {
    // The router's mutex is held for no longer than the wait for the answer
    // and the start window; the answer is still held when Enable returns.
    std::lock_guard lock(router_.mutex());
    EXPECT_TRUE(bt_->Configure(kA2dp, {}) == Device::kConfigureAccepted && bt_->Commit());
    // True although nothing plays yet: a start that got no answer does not fail the route, as the
    // monitor takes it over.
    EXPECT_TRUE(bt_->Enable(kA2dp));
    EXPECT_TRUE(a2dp_->HasHeldReply());
  }
  // No callback has come, so the state that StartStream set before asking is still there.
  EXPECT_EQ(bt_->a2dp().state(), State::kResuming);
  // The monitor keeps asking until the stack answers. The held request is
  // refused first, so that later answers are waited for in full.
  a2dp_->SetStartReply(Reply::kFailure);
  a2dp_->ReleaseHeldReply(bta::BluetoothAudioStatus::FAILURE);
  // Counted after the refusal, so three more calls can only be new attempts and not those made by
  // Enable.
  const size_t asked = a2dp_->CountCalls("StartStream");
  ASSERT_TRUE(a2dp_->WaitForCalls("StartStream", asked + 3));
  EXPECT_TRUE(bt_->retry_pending(MonitorCmd::kA2dpRetryStart));
  a2dp_->SetStartReply(Reply::kSuccess);
  // The next attempt comes from the monitor thread at its own time, so the test looks every 5 ms,
  // for about 5 seconds at the least before giving up.
  for (int i = 0; i < 1000 && !a2dp_->started(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(a2dp_->started());
  std::lock_guard lock(router_.mutex());
  EXPECT_TRUE(bt_->Disable(kA2dp));
  EXPECT_FALSE(a2dp_->started());
}

TEST_F(BluetoothTest, ADisableDuringTheRetryPauseEndsTheRetries) {
  testing::ManualWait pause;
  BtTimeouts timeouts = testing::ShortTimeouts();
  // With no start window, Enable asks once and leaves the rest to the monitor. The single call
  // expected at the end depends on this.
  timeouts.start_window = std::chrono::milliseconds(0);
  RebuildWithPause(pause, timeouts);
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  a2dp_->SetStartReply(Reply::kFailure);
  ASSERT_TRUE(Route(kA2dp));
  // Makes sure the monitor has begun its pause, so that the Disable below really falls inside it.
  ASSERT_TRUE(pause.WaitForWaits(1));
  {
    std::lock_guard lock(router_.mutex());
    EXPECT_TRUE(bt_->Disable(kA2dp));
  }
  // The stack would accept a start now; the restart command shows when the
  // monitor has worked what came during the pause.
  a2dp_->SetStartReply(Reply::kSuccess);
  platform::testing::LogCapture log;
  bt_->SendCommandToMonitorThread(MonitorCmd::kBleRestart);
  pause.End();
  for (int i = 0; i < 1000 && !log.Contains("ble_restart end"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(log.Contains("ble_restart end"));
  // The session would have accepted a start by now, so a retry that outlived the Disable would
  // show as a second call and a started session.
  EXPECT_EQ(a2dp_->CountCalls("StartStream"), 1u) << "only Enable's";
  EXPECT_FALSE(a2dp_->started());
  EXPECT_FALSE(bt_->retry_pending(MonitorCmd::kA2dpRetryStart));
}

// A session callback may have taken the monitor just before the device goes:
// the registrations end first, which waits for that callback.
TEST_F(BluetoothTest, GoingAwayWaitsForACallbackStillUsingTheMonitor) {
  testing::ManualWait pause(/*holding=*/true);
  RebuildWithPause(pause);
  ASSERT_TRUE(bt_->ConnectDevice(Port(31, kLeHeadset)));
  // This reply to a suspend makes the callback send commands to the monitor, which is the use of
  // the monitor the test needs.
  le_->SetSuspendReply(Reply::kReconfiguration);
  // The monitor pauses with its mutex held: the callback's mute command waits.
  bt_->SendCommandToMonitorThread(MonitorCmd::kA2dpRetryStart);
  ASSERT_TRUE(pause.WaitForWaits(1));
  // The stream was never started. SuspendStream only warns about that and goes on, since just a
  // disabled session returns early.
  EXPECT_TRUE(bt_->ble_output().SuspendStream());
  // Waits until the callback has got as far as marking the restart; only then is it known to be
  // under way when the device goes.
  for (int i = 0; i < 10000 && !bt_->ble_output().restart_pending(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Runs on its own thread because the destruction blocks until the callback is done, and the
  // callback needs the pause that this thread ends.
  std::thread going([this] { bt_.reset(); });
  // Kept in a variable and checked after the join: a failed ASSERT here would leave the function
  // with `going` still joinable, which terminates the process.
  const bool unregistered = le_->WaitForCalls("UnregisterStatusCback", 1);
  pause.End();
  going.join();
  EXPECT_TRUE(unregistered) << "the monitor was taken down before the registrations";
}

TEST_F(BluetoothTest, LeOutputRetryStartsTheSessionAndReappliesLeRoutes) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(31, kLeHeadset)));
  le_->SetStartReply(Reply::kFailure);
  platform::testing::LogCapture log;
  ASSERT_TRUE(Route(kLeHeadset));
  // The session refuses each start, so reaching four calls shows that the attempts go on.
  ASSERT_TRUE(le_->WaitForCalls("StartStream", 4));
  {
    // A disable while the retry is pending leaves the session alone.
    std::lock_guard lock(router_.mutex());
    EXPECT_TRUE(bt_->Disable(kLeHeadset));
  }
  // The session never started, so there is nothing to suspend.
  EXPECT_EQ(le_->CountCalls("SuspendStream"), 0u);
  le_->SetStartReply(Reply::kSuccess);
  // Unlike the A2DP retry, the pending LE retry outlives the Disable: once the session accepts, it
  // is started and the LE routes are applied again.
  for (int i = 0; i < 1000 && !log.Contains("Reapply: bt-le"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(log.Contains("Reapply: bt-le"));
  EXPECT_TRUE(le_->started());
}

TEST_F(BluetoothTest, ReconfigurationMutesTheLeMode) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(31, kLeHeadset)));
  ASSERT_TRUE(Route(kLeHeadset));
  {
    std::lock_guard lock(router_.mutex());
    ASSERT_TRUE(bt_->Connect(EdgeTo("primary-playback", kLeHeadset)));
  }
  le_->SetSuspendReply(Reply::kReconfiguration);
  {
    std::lock_guard lock(router_.mutex());
    bt_->Disable(kLeHeadset);
  }
  // The mute is carried out by the monitor thread after the callback, not within Disable, so the
  // mode has to be waited for.
  for (int i = 0; i < 1000 && Mode() != "Unconfigured"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Mode(), "Unconfigured");
}

TEST_F(BluetoothTest, RestartWithoutLeEdgeIsDropped) {
  platform::testing::LogCapture log;
  // No port is connected in this test, so the command finds no LE edge. The monitor still logs the
  // end of the restart, which marks when the log can be checked.
  bt_->SendCommandToMonitorThread(MonitorCmd::kBleRestart);
  for (int i = 0; i < 1000 && !log.Contains("ble_restart end"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(log.Contains("skip kBleRestart due to no ble edge connected"));
  EXPECT_FALSE(log.Contains("Reapply: bt-le"));
  EXPECT_EQ(ToString(MonitorCmd::kBleMute), "MonitorCmd::kBleMute");
  // 14 matches no command and gets the fallback text.
  EXPECT_EQ(ToString(static_cast<MonitorCmd>(14)), "MonitorCmd::Unrecognized");
}

TEST_F(BluetoothTest, MetadataReachesTheLeSessions) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(31, kLeHeadset)));
  // Both mixes are patched to the headset, but primary-playback has no tracks yet, so one update
  // with one track goes out.
  bt_->OnAudioPatchUpdated({{kLeHeadset, {"primary-playback", "voice-call-downlink"}}});
  auto sources = le_->source_metadata();
  ASSERT_EQ(sources.size(), 1u);
  ASSERT_EQ(sources[0].tracks.size(), 1u) << "the seeded voice call downlink";
  EXPECT_EQ(sources[0].tracks[0].usage, AudioUsage::VOICE_COMMUNICATION);

  bt_->OnSourceMetadataChanged("primary-playback", Tracks({AudioUsage::MEDIA, AudioUsage::GAME}));
  sources = le_->source_metadata();
  ASSERT_EQ(sources.size(), 2u);
  // The two new tracks are sent together with the seeded voice call: 2 + 1 = 3. The session gets
  // the whole set each time, not just the change.
  EXPECT_EQ(sources[1].tracks.size(), 3u);
  bt_->OnSourceMetadataChanged("primary-playback", Tracks({AudioUsage::MEDIA, AudioUsage::GAME}));
  EXPECT_EQ(le_->source_metadata().size(), 2u) << "unchanged tracks are not sent again";

  SinkMetadata sink;
  sink.tracks.resize(1);
  // No patch links this mix to the LE microphones yet, so the metadata is stored and reaches the
  // session only with the patch update below.
  bt_->OnSinkMetadataChanged("voip-capture", sink);
  EXPECT_TRUE(le_in_->sink_metadata().empty()) << "sent with the patches";
  bt_->OnAudioPatchUpdated({{kLeMic, {"voip-capture"}}});
  ASSERT_EQ(le_in_->sink_metadata().size(), 1u);
  EXPECT_EQ(le_in_->sink_metadata()[0].tracks.size(), 1u);
}

TEST_F(BluetoothTest, LatencyModesDriveA2dpLowLatency) {
  a2dp_->SetSupportedLatencyModes({bta::LatencyMode::FREE, bta::LatencyMode::LOW_LATENCY});
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  ASSERT_TRUE(Route(kA2dp));
  EXPECT_EQ(bt_->GetRecommendedLatencyModes(),
            (std::vector<AudioLatencyMode>{AudioLatencyMode::FREE, AudioLatencyMode::LOW}));
  std::vector<AudioLatencyMode> modes;
  // True the first time because the modes are new to the caller's side, false the second time
  // because nothing changed in between.
  EXPECT_TRUE(bt_->UpdateRecommendedLatencyModes(modes));
  EXPECT_FALSE(bt_->UpdateRecommendedLatencyModes(modes));

  // The rows run in order on one device, so the A2DP mode carries over. The LE row expects the
  // LOW_LATENCY that the first row already set, and the refused SCO row expects the FREE left by
  // the row before it.
  const struct {
    const char* port;
    AudioLatencyMode mode;
    bool handled;
    bta::LatencyMode a2dp_mode;
  } kCases[] = {
      {kA2dp, AudioLatencyMode::LOW, true, bta::LatencyMode::LOW_LATENCY},
      {kLeHeadset, AudioLatencyMode::LOW, true, bta::LatencyMode::LOW_LATENCY},
      {kA2dp, AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE, true, bta::LatencyMode::FREE},
      {kSco, AudioLatencyMode::LOW, false, bta::LatencyMode::FREE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.port) + " " + toString(c.mode));
    EXPECT_EQ(bt_->SetLatencyMode("primary-playback", c.port, c.mode), c.handled);
    EXPECT_EQ(a2dp_->latency_mode(), c.a2dp_mode);
  }

  // A game track on A2DP with the game toggle on asks the next start for
  // low latency, and the A2DP routes are re-applied.
  platform::testing::LogCapture log;
  {
    std::lock_guard lock(router_.mutex());
    ASSERT_TRUE(bt_->Connect(EdgeTo("primary-playback", kA2dp)));
  }
  bt_->SetGameAndTalkbackDynamicLowLatencyToggle(true, false);
  bt_->OnSourceMetadataChanged("primary-playback", Tracks({AudioUsage::GAME}));
  EXPECT_TRUE(bt_->a2dp().low_latency());
  EXPECT_TRUE(log.Contains("Reapply: bt-a2dp"));
  std::lock_guard lock(router_.mutex());
  // The running stream keeps the latency it was started with; only a new start passes the flag on,
  // so the port is disabled and enabled once.
  ASSERT_TRUE(bt_->Disable(kA2dp));
  ASSERT_TRUE(bt_->Enable(kA2dp));
  EXPECT_EQ(a2dp_->LastCall("ControlResult")->detail, "start SUCCESS");
  EXPECT_EQ(a2dp_->LastCall("StartStream")->detail, "low latency");

  const std::string dump = device::testing::DumpText(*bt_);
  EXPECT_NE(dump.find("A2DP low latency use cases: []"), std::string::npos) << dump;
  EXPECT_NE(dump.find("LE latency mode: FREE"), std::string::npos) << dump;
}

TEST_F(BluetoothTest, ForceSuspendFromTheFrontEnd) {
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  ASSERT_TRUE(Route(kA2dp));
  ASSERT_TRUE(bt_->Connect(EdgeTo("primary-playback", kA2dp)));
  EXPECT_TRUE(bt_->EnableA2dp(false));
  EXPECT_FALSE(bt_->IsA2dpEnabled());
  EXPECT_FALSE(a2dp_->started());
  // Forcing the suspend also takes the mode away from the control, where a plain Disable leaves
  // the last mode standing.
  EXPECT_EQ(Mode(), "Unconfigured");
  platform::testing::LogCapture log;
  {
    std::lock_guard lock(router_.mutex());
    // Enabling during a forced suspend succeeds for the router, and the log shows the reason the
    // stream is held back.
    EXPECT_TRUE(bt_->Enable(kA2dp));
  }
  EXPECT_TRUE(log.Contains("force_suspended: 1"));
  EXPECT_TRUE(bt_->EnableA2dp(true));
  EXPECT_TRUE(bt_->IsA2dpEnabled());
  // The LE switch is kept even though no LE port is connected here.
  EXPECT_TRUE(bt_->EnableLe(false));
  EXPECT_FALSE(bt_->IsLeEnabled());
}

// The last Bluetooth port's disable forgets the mode; the usage it closes is
// still the mode it ran in.
TEST_F(BluetoothTest, UsageOfTheLastPortReachesStatsd) {
  const auto stats = platform::stats::StatsService::Register();
  metric::AudioMetric metric;
  // A clock the test moves by hand. It is shared because the device keeps the lambda until
  // TearDown, after the locals of this test are gone.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  BtTimeouts timeouts = testing::ShortTimeouts();
  timeouts.usage_clock = [now] { return *now; };
  bt_.reset();
  bt_.emplace(&mixer_, &router_, &metric, timeouts);
  ASSERT_TRUE(bt_->Initialize());
  ASSERT_TRUE(bt_->ConnectDevice(Port(30, kA2dp)));
  ASSERT_TRUE(Route(kA2dp));
  *now += std::chrono::milliseconds(3500);
  {
    std::lock_guard lock(router_.mutex());
    ASSERT_TRUE(bt_->Disable(kA2dp));
  }
  EXPECT_EQ(bt_->current_mode(), std::nullopt);
  // The report does not arrive within Disable, so it is waited for with a limit of 10 seconds.
  ASSERT_TRUE(stats->WaitForAtoms(1, std::chrono::seconds(10)));
  std::vector<platform::stats::StatsService::VendorAtom> usage;
  for (const auto& atom : stats->Atoms()) {
    // Other kinds of atom may be reported as well, so only usage atoms are counted.
    if (atom.atomId == metric::atom::kBluetoothUsageAtomId) usage.push_back(atom);
  }
  ASSERT_EQ(usage.size(), 1u);
  using Value = ::aidl::android::frameworks::stats::VendorAtomValue;
  // Guards the size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(usage[0].values.size(), 2u);
  EXPECT_EQ(usage[0].values[usage[0].values.size() - 2].get<Value::intValue>(), 1);  // SBC
  // Whole seconds, rounded down: the clock moved 3500 ms, which is reported as 3.
  EXPECT_EQ(usage[0].values.back().get<Value::intValue>(), 3);
}

TEST_F(BluetoothTest, EncoderRecordNeedsARoomyControl) {
  platform::testing::LogCapture log;
  // A configuration that is not set is no failure: the call returns true and only logs.
  EXPECT_TRUE(bt_->SendEncoderInfo(EncoderConfig{}));
  EXPECT_TRUE(log.Contains("encoder_config is not set yet"));
  Control(Bluetooth::kEncoderControl).FailWrites(true);
  EXPECT_FALSE(bt_->SendEncoderInfo(bt_->a2dp().encoder_record()));
  EXPECT_TRUE(log.Contains("SendEncoderInfo: failed to set A2DP Encoder Parameters"));
  // 9 is no known mode; the text is empty and the number goes to the log.
  EXPECT_EQ(ToString(static_cast<bt::Mode>(9)), "");
  EXPECT_TRUE(log.Contains("ToString: mode 9"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
