/*
 * Runs the whole tuner over a fake controller library and a simulated DSP, and compares the exact
 * sequence of library calls after each event. Events such as device, volume, rotation and stream
 * changes mark units, and one update pass writes the marked ones; the tests check which units are
 * written, in what order, and what stays pending after a failure. Reading the trace also empties
 * it, so each expectation covers only the calls since the previous read. Other tests follow data
 * the opposite way, from the library to the DSP or to listeners.
 */
#include "audio/hal/aidl/audio/tuner/waves/waves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/audio/tuner/waves/testing/fake_mahal_library.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {
namespace {

using ::aidl::android::media::audio::common::AudioMode;
using platform::sim::UktDsp;
using testing::FakeMahalLibrary;

// What a unit's full write looks like in the controller trace.
std::string UnitWrite(int instance, int orientation, const std::string& volume,
                      const std::string& custom, bool wake) {
  // The order is part of the expectation: wait, optional wake-up, data ids 6, 1 and 0, the custom
  // action data, then the flush. The custom text holds the action id followed by its values, as in
  // "256 2 0". Wake is true just for a unit that has not completed a pass since it was added or
  // reset.
  const std::string i = std::to_string(instance);
  return "ma_wait_for_flush " + i + "\n" + (wake ? "ma_on_dsp_wakeup " + i + "\n" : "") +
         "ma_set_data " + i + " 6 (1 bytes)\n" + "ma_set_data " + i + " 1 " +
         std::to_string(orientation) + "\n" + "ma_set_data " + i + " 0 " + volume + "\n" +
         "ma_set_data " + i + " " + custom + "\n" + "ma_flush " + i + "\n";
}

class RecordingListener : public RuntimeTuningListener {
 public:
  void OnTuningChanged(std::vector<uint8_t> tuning) override {
    // Notifications arrive on the thread that raises them, so the list is guarded against the test
    // thread reading it.
    std::lock_guard lock(mutex);
    received.emplace_back(tuning.begin(), tuning.end());
  }
  std::mutex mutex;
  std::vector<std::string> received;
};

// A Waves tuner over the test controller library and the UKT adapter on the
// simulated DSP.
class WavesTest : public ::testing::Test {
 protected:
  WavesTest() {
    // The library and both resource files must exist before a tuner is initialized, since
    // Initialize looks them up under this root. The DSP simulator is shared between tests, so
    // commands left by an earlier one are dropped.
    FakeMahalLibrary::Install(root_, FAKE_MAHAL_PATH);
    root_.WriteFile("/vendor/etc/waves/waves_preset.mps", "p");
    root_.WriteFile("/vendor/etc/waves/waves_config.ini", "c");
    UktDsp::Get().ClearCommands();
  }

  std::unique_ptr<Waves> Make(const std::string& arguments, const char* feature = "",
                              bool initialize = true) {
    auto waves = std::make_unique<Waves>(
        std::make_unique<ukt::UktPlaybackTuningAdapter>(&commands_), arguments);
    if (initialize) {
      // The library is loaded by Initialize; the feature choice is set on a
      // first controller of the same library.
      MaHalController probe;
      probe.Initialize(nullptr, nullptr, "", "", "");
      FakeMahalLibrary::Support(feature);
      EXPECT_TRUE(waves->Initialize());
      // Discards the calls made by the probe and by Initialize, so that a test starts from an
      // empty trace.
      FakeMahalLibrary::Trace();
    }
    return waves;
  }

  platform::testing::TempRoot root_;
  // The adapter keeps a pointer to this object. As a fixture member it outlives the tuners, which
  // are locals of the test bodies.
  utils::ukt::UktTuningCommands commands_;
};

TEST_F(WavesTest, InitializeNeedsTheLibraryAndACustomAction) {
  {
    // Nothing is installed under this inner root, so Initialize fails while loading the library
    // and never gets to the custom action.
    platform::testing::TempRoot empty;
    auto waves = std::make_unique<Waves>(nullptr, "Sink=SPK");
    EXPECT_FALSE(waves->Initialize());
  }
  auto waves = Make("Sink=SPK", "", false);
  MaHalController probe;
  probe.Initialize(nullptr, nullptr, "", "", "");
  // No candidate id from 256 to 261 matches this name, so the library loads but the search for a
  // custom action ends in the error.
  FakeMahalLibrary::Support("NOTHING");
  platform::testing::LogCapture log;
  EXPECT_FALSE(waves->Initialize());
  EXPECT_TRUE(log.Contains("LoadCustomAction: invalid custom action id", android::base::ERROR,
                           "AHal::Waves"));
  // The search goes upwards and stops at the first match: 256 and 257 are refused, 258 is taken,
  // and 259 is not asked. The two version reads come after the choice.
  FakeMahalLibrary::Support("CUSTOM_ACTION_258");
  FakeMahalLibrary::Trace();
  auto second = std::make_unique<Waves>(nullptr, "Sink=SPK");
  ASSERT_TRUE(second->Initialize());
  EXPECT_EQ(
      FakeMahalLibrary::Trace(),
      "ma_create\n"
      "ma_initialize /vendor/etc/waves/waves_preset.mps '' /vendor/etc/waves/waves_config.ini\n"
      "ma_is_feature_supported CUSTOM_ACTION_256\n"
      "ma_is_feature_supported CUSTOM_ACTION_257\n"
      "ma_is_feature_supported CUSTOM_ACTION_258\n"
      "ma_get_version 1 halcontroller\n"
      "ma_get_version 1 algfx\n");
  ASSERT_NE(second->custom_action(), nullptr);
  EXPECT_EQ(second->custom_action()->id(), 258);
  EXPECT_NE(second->custom_action()->battery_listener(), nullptr);
  // Action 258 offers a battery listener but no hinge angle listener, so callers must handle a
  // null here.
  EXPECT_EQ(second->hinge_angle_listener(), nullptr);
}

TEST_F(WavesTest, UnitsFollowTheEnabledSinks) {
  auto waves = Make("Sink=SPK Extensions=StereoSpatializer");
  EXPECT_EQ(waves->extension_names(), std::vector<std::string>{"StereoSpatializer"});
  // A headset belongs to the USB instance, which "Sink=SPK" leaves off, so no unit is created and
  // nothing is called.
  waves->UpdateActiveDevices({}, {"usb-headset"});
  EXPECT_EQ(FakeMahalLibrary::Trace(), "");
  // The DSP version is read in the first pass that has a unit. It succeeds here, so the next pass
  // starts directly with the wait.
  waves->UpdateActiveDevices({}, {"speaker"});
  EXPECT_EQ(FakeMahalLibrary::Trace(),
            "ma_get_version 1 dsp\n" + UnitWrite(1, 0, "0", "256 2 0", true));
  // Both devices share instance 1 but are separate units. The speaker unit was finished in the
  // previous pass, so just the new one is written, including its own wake-up.
  waves->UpdateActiveDevices({}, {"speaker-safe"});
  EXPECT_EQ(FakeMahalLibrary::Trace(), UnitWrite(1, 0, "0", "256 4194304 0", true));
  EXPECT_EQ(waves->UnitTexts(),
            (std::vector<std::string>{
                "Device: speaker, InstanceId: 1, IsInitialize: true, NeedToUpdate: false",
                "Device: speaker-safe, InstanceId: 1, IsInitialize: true, NeedToUpdate: false"}));

  // Removals only erase; a device without an instance changes nothing.
  waves->UpdateActiveDevices({"hdmi"}, {});
  waves->UpdateActiveDevices({"speaker"}, {});
  EXPECT_EQ(FakeMahalLibrary::Trace(), "");
  EXPECT_EQ(waves->UnitTexts().size(), 1u);

  // The library's DSP messages reach the speaker's tuning block.
  EXPECT_EQ(FakeMahalLibrary::Write(1, "abc"), 0u);
  EXPECT_EQ(FakeMahalLibrary::Write(2, "abc"), 1u);  // no such instance
  const auto commands = UktDsp::Get().Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].address.block, 16);
  EXPECT_EQ(commands[0].bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(WavesTest, ArgumentsWithAnEmptySinkEnableNothing) {
  // Splitting "Sink=" drops the empty right side and leaves one piece instead of two, so the token
  // is skipped. The tokens after it are still parsed.
  auto waves = Make("Sink= ThermistorsName=a,b");
  EXPECT_EQ(waves->thermistor_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(waves->IsSinkEnabled(InstanceId::kLoudspeaker));
  EXPECT_FALSE(waves->IsSinkEnabled(InstanceId::kUsb));
}

TEST_F(WavesTest, OrientationAndVolumeRewriteEveryUnit) {
  auto waves = Make("Sink=SPK,USB");
  waves->UpdateActiveDevices({}, {"speaker"});
  waves->UpdateActiveDevices({}, {"usb-dock"});
  FakeMahalLibrary::Trace();

  platform::testing::LogCapture log;
  // Valid rotations are 0 to 3. A 4 is refused before anything is marked, so the trace below holds
  // only the write for rotation 2, which is 2 * 90 = 180 degrees.
  waves->UpdateScreenOrientation(static_cast<ScreenRotation>(4));
  EXPECT_TRUE(
      log.Contains("UpdateScreenOrientation: invalid screen rotation", android::base::WARNING));
  waves->UpdateScreenOrientation(static_cast<ScreenRotation>(2));
  EXPECT_EQ(FakeMahalLibrary::Trace(),
            UnitWrite(1, 180, "0", "256 2 0", false) + UnitWrite(4, 180, "0", "256 4096 0", false));

  waves->UpdateUseCasesState("deep-buffer-playback", 0.3f, true);
  EXPECT_NE(FakeMahalLibrary::Trace().find("ma_set_data 1 0 0.3"), std::string::npos);
  // The other use case is still active at 0.3, so neither the maximum nor the overall active state
  // changes and no unit is marked.
  waves->UpdateUseCasesState("primary-playback", 0.0f, false);  // max stays 0.3
  EXPECT_EQ(FakeMahalLibrary::Trace(), "");
  waves->OnAudioModeChanged(AudioMode::IN_CALL);  // stored, not written
  EXPECT_EQ(FakeMahalLibrary::Trace(), "");
  // Starting this use case rewrites the units even when volume and rotation are unchanged. That
  // carries the mode stored just before to the library: IN_CALL has the value 2, the last number
  // in the custom data.
  waves->OnStreamStarted("spatializer-offload-playback", 9);
  EXPECT_NE(FakeMahalLibrary::Trace().find("ma_set_data 4 256 4096 2\n"), std::string::npos);

  // A latency-mode change wakes the DSP instance again.
  waves->OnDeviceLatencyModeChanged({"usb-dock"});
  EXPECT_NE(FakeMahalLibrary::Trace().find("ma_on_dsp_wakeup 4"), std::string::npos);
}

TEST_F(WavesTest, FailedUnitsStayMarkedAndAreRetried) {
  auto waves = Make("Sink=SPK");
  // A failed wait skips the unit before any data is set, yet it remains marked and the next pass
  // tries again.
  FakeMahalLibrary::Fail("ma_wait_for_flush", true);
  waves->UpdateActiveDevices({}, {"speaker"});
  waves->UpdateUseCasesState("deep-buffer-playback", 0.5f, true);
  EXPECT_EQ(FakeMahalLibrary::Trace().find("ma_set_data"), std::string::npos);
  FakeMahalLibrary::Fail("ma_wait_for_flush", false);
  FakeMahalLibrary::Fail("ma_flush", true);
  platform::testing::LogCapture log;
  waves->UpdateUseCasesState("deep-buffer-playback", 0.6f, true);
  EXPECT_TRUE(log.Contains("UpdateTuning: failed to flush tuning data", android::base::WARNING));
  // Data was accepted but the flush failed. Both flags change only after a successful flush, so
  // the unit still counts as neither initialized nor up to date.
  EXPECT_EQ(waves->UnitTexts()[0],
            "Device: speaker, InstanceId: 1, IsInitialize: false, NeedToUpdate: true");
  FakeMahalLibrary::Fail("ma_flush", false);
  FakeMahalLibrary::Trace();
  // The maximum stays at 0.6 because the first use case is still recorded with it. The write comes
  // purely from the leftover mark, and it includes the wake-up since no pass has completed yet.
  waves->UpdateUseCasesState("primary-playback", 0.1f, true);  // max unchanged: a retry only
  EXPECT_EQ(FakeMahalLibrary::Trace(), UnitWrite(1, 0, "0.6", "256 2 0", true));
}

TEST_F(WavesTest, RuntimeCommandsReachTheController) {
  auto waves = Make("Sink=SPK");
  // A notifier value of 0 unregisters, which the fake traces as "off"; no device has to be active
  // for that.
  const std::string write = "dsp_instance=4;notifier=0";
  EXPECT_TRUE(waves->WriteBuffer(write.data(), write.size()));
  const std::string command = "dsp_instance=1;waves_data=gain=3";
  EXPECT_TRUE(waves->WriteBuffer(command.data(), command.size()));
  EXPECT_EQ(FakeMahalLibrary::Trace(), "ma_register_notifier 4 off\nma_set_command 1 gain=3\n");

  platform::testing::LogCapture log;
  const std::string read = "dsp_instance=1;waves_data=gain";
  char reply[64] = {};
  // The reply head takes 26 bytes, so a buffer of 20 is refused and the library is not asked at
  // all.
  size_t reply_size = 20;
  EXPECT_FALSE(waves->WriteReadBuffer(read.data(), read.size(), reply, reply_size));
  EXPECT_TRUE(
      log.Contains("WriteReadBuffer: require size 26 but remains 20", android::base::WARNING));
  reply_size = sizeof(reply);
  ASSERT_TRUE(waves->WriteReadBuffer(read.data(), read.size(), reply, reply_size));
  EXPECT_STREQ(reply, "dsp_instance=1;waves_data=reply:gain");
  // The size is both input and output: capacity going in, bytes used coming out, with the NUL
  // counted. The library was offered 64 - 26 = 38 bytes, as the trace shows.
  EXPECT_EQ(reply_size, std::strlen(reply) + 1);
  EXPECT_EQ(FakeMahalLibrary::Trace(), "ma_get_command 1 gain 38\n");

  // A reply that fills the buffer without its NUL is cut to the buffer.
  const std::string fill = "dsp_instance=1;waves_data=fill";
  // After the 26 byte head, 14 bytes remain for the reply, and the last of them must end up as the
  // NUL.
  char filled[40];
  reply_size = sizeof(filled);
  ASSERT_TRUE(waves->WriteReadBuffer(fill.data(), fill.size(), filled, reply_size));
  EXPECT_EQ(reply_size, sizeof(filled));
  EXPECT_EQ(filled[sizeof(filled) - 1], '\0');
}

TEST_F(WavesTest, NotificationsFromLibraryThreadsReachTheListeners) {
  auto waves = Make("Sink=SPK");
  RecordingListener listener;
  waves->set_listeners({&listener});
  const std::string on = "dsp_instance=1;notifier=1";
  ASSERT_TRUE(waves->WriteBuffer(on.data(), on.size()));
  waves->UpdateActiveDevices({}, {"speaker"});
  std::atomic<bool> stop = false;
  // Notifications come from a second thread while the main thread keeps running update passes, so
  // both paths into the tuner overlap. All 50 must arrive, starting with n0.
  std::thread provider([&] {
    for (int i = 0; i < 50; ++i) FakeMahalLibrary::Notify(1, "n" + std::to_string(i));
    stop = true;
  });
  // Volumes cycle from 0.0 to 0.9 so that passes keep finding work; the limit of 200 ends the loop
  // even if the provider is slow.
  for (int i = 0; !stop && i < 200; ++i) {
    waves->UpdateUseCasesState("deep-buffer-playback", (i % 10) / 10.0f, true);
  }
  provider.join();
  {
    std::lock_guard lock(listener.mutex);
    ASSERT_EQ(listener.received.size(), 50u);
    EXPECT_EQ(listener.received[0], "n0");
  }
  // After a reset nothing is dispatched and the next pass unregisters.
  waves->ResetNotifier();
  FakeMahalLibrary::Notify(1, "late");
  FakeMahalLibrary::Trace();
  waves->UpdateUseCasesState("deep-buffer-playback", 0.95f, true);
  // The unregister call comes ahead of the unit's own write, so the first 27 characters, newline
  // included, are enough to check it.
  EXPECT_EQ(FakeMahalLibrary::Trace().substr(0, 27), "ma_register_notifier 1 off\n");
  std::lock_guard lock(listener.mutex);
  EXPECT_EQ(listener.received.size(), 50u);
}

TEST_F(WavesTest, TransauralIsSwitchedAroundTheFlush) {
  auto waves = Make("Sink=SPK Extensions=StereoSpatializer");
  waves->set_transaural(
      transaural::TransauralBuilder(&commands_, "StereoSpatializer", nullptr).Build());
  waves->UpdateActiveDevices({}, {"speaker"});
  // Drops whatever activating the speaker sent, leaving only the command caused by the stream.
  UktDsp::Get().ClearCommands();
  waves->OnStreamStarted("spatializer-offload-playback", 3);
  auto commands = UktDsp::Get().Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, 1);  // enabled after the flush
  EXPECT_EQ(waves->transaural()->current_state(), transaural::TransauralState::kEnabled);
  UktDsp::Get().ClearCommands();
  // Stopping the stream marks the units again, and that pass sends the single command with value
  // 0.
  waves->OnStreamStopped("spatializer-offload-playback", 3);
  commands = UktDsp::Get().Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].value, 0);

  std::stringbuf out;
  utils::DumpsysInfo info;
  info.buffer = &out;
  waves->Dump(info);
  EXPECT_NE(out.str().find("Transaural: current: Disable, next: Disable"), std::string::npos);
  EXPECT_NE(out.str().find("Custom actions: CUSTOM_ACTION_256"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
