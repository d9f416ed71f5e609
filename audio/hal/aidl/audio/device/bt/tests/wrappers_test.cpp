// Session wrappers against the session library stand-in: the state machine
// with answers from the library's thread, bounded waits, callbacks.
#include <gtest/gtest.h>

#include <mutex>

#include "audio/hal/aidl/audio/device/bt/a2dp_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/ble_output_wrapper.h"
#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {
namespace {

using testing::BtEnvironment;
namespace bta = ::aidl::android::hardware::bluetooth::audio;
using Reply = bta::BluetoothAudioSession::Reply;
using ::aidl::android::media::audio::common::AudioLatencyMode;

// Records what the LE wrappers send to the monitor thread.
class RecordingMonitor : public MonitorThreadInterface {
 public:
  void SendCommandToMonitorThread(MonitorCmd cmd) override {
    std::lock_guard lock(mutex_);
    commands_.push_back(cmd);
  }
  // Reports success without passing anything to a DSP.
  bool SendBleOutputEncoderInfo() override {
    std::lock_guard lock(mutex_);
    ++encoder_infos_;
    return true;
  }
  std::vector<MonitorCmd> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  int encoder_infos() {
    std::lock_guard lock(mutex_);
    return encoder_infos_;
  }

 private:
  std::mutex mutex_;
  std::vector<MonitorCmd> commands_;
  int encoder_infos_ = 0;
};

class WrappersTest : public BtEnvironment {
 protected:
  // Leaves a ready session with an SBC configuration, but does not register a2dp_; a test calls
  // SetUp on it, or leaves that out to try the disabled state.
  void SetUp() override {
    BtEnvironment::SetUp();
    session_ = Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
    session_->SetAudioConfig(testing::SbcConfig());
  }

  // The remote latency is polled when the test ends a poll's wait.
  static BtTimeouts PolledByTheTest(testing::ManualWait& poll) {
    BtTimeouts timeouts = testing::ShortTimeouts();
    timeouts.poll_waiter = poll.AsWaiter();
    return timeouts;
  }

  std::shared_ptr<bta::BluetoothAudioSession> session_;
  // Declared before a2dp_, which is built with a waiter that points here, and destroyed after it,
  // so a poll thread never waits on an object that is gone.
  testing::ManualWait poll_;
  A2dpWrapper a2dp_{&mixer_, PolledByTheTest(poll_)};
};

// Runs start and suspend through the answers a session can give. A refusal or a missing answer
// leaves the state at kResuming or kSuspending and returns false. A failure ends in kStandby
// either way, yet it counts as false for a start and as true for a suspend.
TEST_F(WrappersTest, StartAndSuspendFollowTheSessionsAnswers) {
  const struct {
    const char* name;
    Reply start;
    bool started;
    State after_start;
    Reply suspend;
    bool suspended;
    State after_suspend;
  } kCases[] = {
      {"both succeed", Reply::kSuccess, true, State::kStarted, Reply::kSuccess, true,
       State::kStandby},
      {"start fails", Reply::kFailure, false, State::kStandby, Reply::kSuccess, true,
       State::kStandby},
      {"start refused", Reply::kRefuse, false, State::kResuming, Reply::kRefuse, false,
       State::kSuspending},
      {"never answered", Reply::kHold, false, State::kResuming, Reply::kSuccess, true,
       State::kStandby},
      {"suspend fails", Reply::kSuccess, true, State::kStarted, Reply::kFailure, true,
       State::kStandby},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // SetUp and TearDown in each pass bring the wrapper back to kDisabled, so a pass that ends in
    // kSuspending does not affect the next.
    ASSERT_TRUE(a2dp_.SetUp());
    session_->SetStartReply(c.start);
    session_->SetSuspendReply(c.suspend);
    EXPECT_EQ(a2dp_.StartStream(), c.started);
    EXPECT_EQ(a2dp_.state(), c.after_start);
    // Matters for the "never answered" case: the held answer is delivered now, before the suspend,
    // and cannot turn up in the middle of a later step.
    session_->ReleaseHeldReply(bta::BluetoothAudioStatus::FAILURE);
    session_->Flush();
    EXPECT_EQ(a2dp_.SuspendStream(), c.suspended);
    EXPECT_EQ(a2dp_.state(), c.after_suspend);
    a2dp_.TearDown();
    EXPECT_EQ(a2dp_.state(), State::kDisabled);
    EXPECT_EQ(a2dp_.cookie(), 0);
  }
}

TEST_F(WrappersTest, LateAnswerMovesTheStateAfterTheWait) {
  ASSERT_TRUE(a2dp_.SetUp());
  session_->SetStartReply(Reply::kHold);
  platform::testing::LogCapture log;
  // The wait ends after about 50 ms and not 10 s, because ShortTimeouts finds the held reply.
  EXPECT_FALSE(a2dp_.StartStream());
  EXPECT_TRUE(log.Contains("StartStream: not able to resume A2DP playback"));
  EXPECT_TRUE(session_->HasHeldReply());
  session_->ReleaseHeldReply(bta::BluetoothAudioStatus::SUCCESS);
  session_->Flush();
  EXPECT_EQ(a2dp_.state(), State::kStarted);
  // A start while started still asks, and succeeds only with a new answer.
  session_->SetStartReply(Reply::kSuccess);
  EXPECT_TRUE(a2dp_.StartStream());
  EXPECT_TRUE(log.Contains(") not standby"));
  // One request from the start that timed out and one from the start while started.
  EXPECT_EQ(session_->CountCalls("StartStream"), 2u);
}

// Registration fails here in two ways: the session refuses it, or there is no session of that
// type. Both report the stack as closed, and the refusal leaves the cookie at 0.
TEST_F(WrappersTest, DisabledSessionsAndRefusedRegistrations) {
  // Not set up: start fails and suspend succeeds without the library.
  EXPECT_FALSE(a2dp_.StartStream());
  EXPECT_TRUE(a2dp_.SuspendStream());
  EXPECT_EQ(session_->CountCalls("StartStream") + session_->CountCalls("SuspendStream"), 0u);

  session_->RefuseRegistration(true);
  EXPECT_FALSE(a2dp_.SetUp());
  EXPECT_TRUE(a2dp_.stack_closed());
  EXPECT_EQ(a2dp_.cookie(), 0);

  bta::BluetoothAudioSessionInstance::Remove(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  BleOutputWrapper output(&mixer_, link_);
  EXPECT_FALSE(output.SetUp());
  EXPECT_TRUE(output.stack_closed());
}

// Follows one registration through closing and reopening of the session, without a new SetUp. The
// supported modes are changed while it is closed, so the wrapper has to work with the new list
// afterwards.
TEST_F(WrappersTest, SessionChangesArriveFromTheLibrarysThread) {
  ASSERT_TRUE(a2dp_.SetUp());
  a2dp_.SetLatencyMode(AudioLatencyMode::LOW);  // not supported: FREE
  EXPECT_EQ(a2dp_.latency_mode(), AudioLatencyMode::FREE);
  session_->SetReady(false);
  session_->Flush();
  EXPECT_EQ(a2dp_.state(), State::kDisabled);
  EXPECT_TRUE(a2dp_.stack_closed());
  session_->SetSupportedLatencyModes({bta::LatencyMode::FREE, bta::LatencyMode::LOW_LATENCY,
                                      bta::LatencyMode::DYNAMIC_SPATIAL_AUDIO_SOFTWARE});
  session_->SetReady(true);
  session_->Flush();
  EXPECT_EQ(a2dp_.state(), State::kStandby);
  EXPECT_FALSE(a2dp_.stack_closed());
  // The first call came from SetLatencyMode above, the second from the reopening.
  EXPECT_EQ(session_->CountCalls("SetLatencyMode"), 2u) << "re-applied when the session opens";
  // Three modes were offered and two come back: the software spatial mode is not listed for A2DP.
  EXPECT_EQ(a2dp_.GetSupportedLatencyModes(),
            (std::vector<AudioLatencyMode>{AudioLatencyMode::FREE, AudioLatencyMode::LOW}));

  // Low latency is asked for only when decided and supported.
  a2dp_.set_low_latency(true);
  ASSERT_TRUE(a2dp_.StartStream());
  EXPECT_EQ(session_->LastCall("StartStream")->detail, "low latency");
}

TEST_F(WrappersTest, RemoteLatencyIsPolledWhileStarted) {
  session_->SetRemoteDelayNanos(123'456'789);
  ASSERT_TRUE(a2dp_.SetUp());
  ASSERT_TRUE(a2dp_.StartStream());
  EXPECT_EQ(a2dp_.GetLatencyMs(), 0) << "until the first poll";
  // Works whether or not the poll thread has reached its wait, since an End given early is kept.
  // It ends one wait, so the thread then parks in the next one until TearDown.
  poll_.End();
  // Waits up to about 10 s for the poll thread to store a value.
  for (int i = 0; i < 1000 && a2dp_.GetLatencyMs() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 123456789 ns is 123.456789 ms, and the fraction is dropped.
  EXPECT_EQ(a2dp_.GetLatencyMs(), 123);
  a2dp_.TearDown();
}

TEST_F(WrappersTest, ReconfigurationMutesThenRestartsLeAudio) {
  auto le = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  le->SetAudioConfig(testing::TwoActiveStreams());
  // Declared before output, which keeps a pointer to it, so it is destroyed later.
  RecordingMonitor monitor;
  BleOutputWrapper output(&mixer_, link_, testing::ShortTimeouts());
  output.set_monitor(&monitor);
  ASSERT_TRUE(output.SetUp());
  ASSERT_TRUE(output.StartStream());

  // While started, a new configuration becomes the "update" record and goes
  // straight to the DSP.
  ASSERT_EQ(output.UpdateCodecConfig(), 0);
  EXPECT_EQ(CodecIdOf(output.encoder_config()), kCodecIdLc3EncoderUpdate);
  EXPECT_EQ(monitor.encoder_infos(), 1);

  platform::testing::LogCapture log;
  // The first suspend is answered with a reconfiguration, which leaves a restart pending. The
  // second one succeeds after the new configuration has been announced, and that clears it.
  le->SetSuspendReply(Reply::kReconfiguration);
  output.SuspendStream();
  le->Flush();
  EXPECT_TRUE(output.restart_pending());
  le->SetSuspendReply(Reply::kSuccess);
  le->SetAudioConfig(testing::TwoActiveStreams(), /*notify=*/true);
  ASSERT_TRUE(output.SuspendStream());
  le->Flush();
  EXPECT_FALSE(output.restart_pending());
  // Exactly one mute followed by one restart; a repeated command would fail the comparison.
  EXPECT_EQ(monitor.commands(), (std::vector<MonitorCmd>{MonitorCmd::kBleMute,
                                                         MonitorCmd::kBleRestart}));
  EXPECT_EQ(log.Count("ctrl_cb: restart_ble"), 1);
}

// Works on a wrapper without SetUp. With no modes named by the session the list is FREE alone, and
// UNKNOWN is dropped from a list that has it.
TEST_F(WrappersTest, LeLatencyModesMapToTheSession) {
  auto le = Install(SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  BleOutputWrapper output(&mixer_, link_);
  EXPECT_EQ(output.GetSupportedLatencyModes(),
            std::vector<AudioLatencyMode>{AudioLatencyMode::FREE});
  le->SetSupportedLatencyModes({bta::LatencyMode::UNKNOWN,
                                bta::LatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE});
  EXPECT_EQ(output.GetSupportedLatencyModes(),
            std::vector<AudioLatencyMode>{AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE});
  output.SetLatencyMode(AudioLatencyMode::DYNAMIC_SPATIAL_AUDIO_HARDWARE);
  output.SetLatencyMode(AudioLatencyMode::LOW);  // unsupported: FREE
  // FREE is sent as the fallback although the session's list does not name it. The last two
  // recorded calls belong to the two requests above, in order.
  EXPECT_EQ(le->Calls().back().detail, "FREE");
  EXPECT_EQ(le->Calls()[le->Calls().size() - 2].detail, "DYNAMIC_SPATIAL_AUDIO_HARDWARE");
  EXPECT_EQ(output.latency_mode(), AudioLatencyMode::FREE);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
