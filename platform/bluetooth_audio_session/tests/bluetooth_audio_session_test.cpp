/*
 * Tests the session library by playing both sides: the test scripts the replies as the stack and
 * makes requests as the audio HAL. Results come back on the session's callback thread, so a test
 * calls Flush before it reads what the callbacks stored. Installed sessions are process-wide, and
 * the fixture removes them after each test.
 */
#include "platform/bluetooth_audio_session/bluetooth_audio_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace aidl::android::hardware::bluetooth::audio {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override { BluetoothAudioSessionInstance::Reset(); }
};

TEST_F(SessionTest, LookupFindsOnlyInstalledSessions) {
  EXPECT_EQ(BluetoothAudioSessionInstance::GetSessionInstance(
                SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH),
            nullptr);
  auto session =
      BluetoothAudioSessionInstance::Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  EXPECT_EQ(BluetoothAudioSessionInstance::GetSessionInstance(
                SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH),
            session);
  // No HFP session was installed, so this takes the fallback for a missing session.
  EXPECT_EQ(BluetoothAudioSessionControl::GetAudioConfig(SessionType::HFP_HARDWARE_OFFLOAD_DATAPATH)
                .getTag(),
            AudioConfiguration::pcmConfig);
}

TEST_F(SessionTest, RepliesArriveOnAnotherThreadAsScripted) {
  auto session = BluetoothAudioSessionInstance::Install(
      SessionType::LE_AUDIO_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  std::mutex mutex;
  std::vector<std::tuple<uint16_t, bool, BluetoothAudioStatus>> results;
  // Written on the callback thread and read by the test, hence atomic; it turns false if a
  // callback ever runs on the caller's thread.
  std::atomic<bool> other_thread = true;
  const auto caller = std::this_thread::get_id();
  PortStatusCallbacks callbacks;
  callbacks.control_result_cb_ = [&](uint16_t cookie, bool start, BluetoothAudioStatus status) {
    if (std::this_thread::get_id() == caller) other_thread = false;
    std::lock_guard lock(mutex);
    results.emplace_back(cookie, start, status);
  };
  const uint16_t cookie = session->RegisterStatusCback(callbacks);
  ASSERT_NE(cookie, 0);

  EXPECT_FALSE(session->StartStream(false)) << "not ready";
  session->SetReady(true);
  EXPECT_TRUE(session->StartStream(true));
  session->SetSuspendReply(BluetoothAudioSession::Reply::kHold);
  EXPECT_TRUE(session->SuspendStream());
  session->Flush();
  EXPECT_TRUE(session->HasHeldReply());
  // A held suspend has not taken effect yet, so the stream still counts as started.
  EXPECT_TRUE(session->started());
  EXPECT_TRUE(session->ReleaseHeldReply(BluetoothAudioStatus::RECONFIGURATION));
  EXPECT_FALSE(session->ReleaseHeldReply());
  session->SetStartReply(BluetoothAudioSession::Reply::kRefuse);
  EXPECT_FALSE(session->StartStream(false));
  // Makes sure the released suspend answer has reached results before they are compared.
  session->Flush();

  EXPECT_TRUE(other_thread);
  EXPECT_FALSE(session->started());
  std::lock_guard lock(mutex);
  using R = std::tuple<uint16_t, bool, BluetoothAudioStatus>;
  // Three starts give one start result, because the not-ready and the refused attempts return
  // false and queue no callback.
  EXPECT_EQ(results, (std::vector<R>{{cookie, true, BluetoothAudioStatus::SUCCESS},
                                     {cookie, false, BluetoothAudioStatus::RECONFIGURATION}}));
  EXPECT_EQ(session->CountCalls("StartStream"), 3u);
  // Index 0 is the registration and 1 the start refused as not ready, so 2 is the accepted start
  // and 3 its answer. SetReady is not logged.
  EXPECT_EQ(session->Calls()[2].detail, "low latency");
  EXPECT_EQ(session->Calls()[3].name, "ControlResult");
  EXPECT_EQ(session->Calls()[3].detail, "start SUCCESS");
}

TEST_F(SessionTest, CountsFramesWhileStarted) {
  auto session =
      BluetoothAudioSessionInstance::Install(SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH);
  std::atomic<uint64_t> dsp_frames = 100;
  session->SetFrameSource([&] { return dsp_frames.load(); });
  session->SetReady(true);
  ASSERT_TRUE(session->StartStream(false));
  // The counter stood at 100 at the start, so suspending at 580 yields 580 - 100 = 480.
  dsp_frames = 580;
  ASSERT_TRUE(session->SuspendStream());
  dsp_frames = 1000;  // not started: not counted
  EXPECT_EQ(session->frames_received(), 480u);
  session->RefuseRegistration(true);
  EXPECT_EQ(session->RegisterStatusCback({}), 0);
}

}  // namespace
}  // namespace aidl::android::hardware::bluetooth::audio
