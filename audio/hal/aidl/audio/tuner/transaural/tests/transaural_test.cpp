/*
 * These tests run the spatializer switch against a simulated DSP and a fake Waves library and
 * check which writes come out. Inputs such as devices, streams and audio mode are given first,
 * then Enable or Disable applies the outcome. The switch test reads the DSP command log, the
 * builder test compares the variants by name, and the Waves test reads the library's call trace.
 * Both logs are emptied when read, so each expectation covers only the calls since the previous
 * read.
 */
#include "audio/hal/aidl/audio/tuner/transaural/transaural.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/tuner/waves/testing/fake_mahal_library.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural {
namespace {

using platform::sim::UktDsp;

class TransauralTest : public ::testing::Test {
 protected:
  // The simulated DSP is one shared instance, so commands left by an earlier test are dropped
  // before each test starts.
  TransauralTest() { UktDsp::Get().ClearCommands(); }

  std::unique_ptr<Transaural> Build(const std::string& name,
                                    std::vector<RuntimeTuningInterface*>* runtime = nullptr) {
    return TransauralBuilder(&commands_, name, runtime).Build();
  }

  // The values the spatializer switch got, as "<block>:<value>".
  std::vector<std::string> TakeSwitches() {
    // Taking the log clears it, which lets a following empty result prove that nothing more was
    // written.
    std::vector<std::string> values;
    for (const auto& command : UktDsp::Get().Commands()) {
      values.push_back(std::to_string(command.address.block) + ":" + std::to_string(command.value));
    }
    UktDsp::Get().ClearCommands();
    return values;
  }

  // Reading the trace also uses it up: a second read with no calls in between gives an empty
  // string, as the orientation check relies on.
  std::string Trace() { return waves::testing::FakeMahalLibrary::Trace(); }

  platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands commands_;
};

TEST_F(TransauralTest, SpeakerSpatializerOutsideACallIsAppliedAroundWrites) {
  auto transaural = Build("StereoSpatializer");
  ASSERT_NE(transaural, nullptr);
  // The speaker alone is not enough; the next state also needs a running stream of a supported use
  // case.
  transaural->UpdateActiveDevices({}, {"speaker"});
  transaural->OnStreamStarted("deep-buffer-playback", 3);  // not a spatializer use case
  EXPECT_EQ(transaural->next_state(), TransauralState::kDisabled);
  transaural->OnStreamStarted("spatializer-playback", 7);
  // The same id is started twice on purpose, to show below that the entries are not counted.
  transaural->OnStreamStarted("spatializer-playback", 7);
  EXPECT_EQ(transaural->next_state(), TransauralState::kEnabled);
  EXPECT_EQ(transaural->current_state(), TransauralState::kDisabled);
  EXPECT_TRUE(TakeSwitches().empty());  // applied only by Enable

  transaural->Enable("speaker");
  // Enabling sends one write, value 1 to block 16; disabling later sends 0 to the same block.
  EXPECT_EQ(TakeSwitches(), (std::vector<std::string>{"16:1"}));
  EXPECT_EQ(transaural->current_state(), TransauralState::kEnabled);
  transaural->Enable("speaker");  // already on
  EXPECT_TRUE(TakeSwitches().empty());

  // The device and the stream are still active, so the mode alone turns the next state off, and
  // going back to 0 restores it with no new start.
  transaural->UpdateAudioMode(3);  // IN_COMMUNICATION
  EXPECT_EQ(transaural->next_state(), TransauralState::kDisabled);
  transaural->UpdateAudioMode(0);
  EXPECT_EQ(transaural->next_state(), TransauralState::kEnabled);

  // One stop removes both entries of the id.
  transaural->OnStreamStopped("spatializer-playback", 7);
  EXPECT_EQ(transaural->next_state(), TransauralState::kDisabled);
  transaural->Disable("speaker");
  EXPECT_EQ(TakeSwitches(), (std::vector<std::string>{"16:0"}));
  EXPECT_EQ(transaural->current_state(), TransauralState::kDisabled);
}

TEST_F(TransauralTest, BuilderByExtensionName) {
  platform::testing::LogCapture log;
  // The variants that write to the DSP need the tuning commands, so a null pointer gives no tuner.
  // The message names StereoSpatializer for the tablet variant too.
  EXPECT_EQ(TransauralBuilder(nullptr, "StereoSpatializerTablet", nullptr).Build(), nullptr);
  EXPECT_TRUE(log.Contains("Build: invalid ukt_tuning_commands with StereoSpatializer",
                           android::base::INFO, "AHal::TransauralBuilder"));
  log.Clear();
  // An unknown name also gives null, but it passes every branch of Build and so logs nothing.
  EXPECT_EQ(Build("Surround"), nullptr);
  EXPECT_FALSE(log.Contains("", android::base::VERBOSE, "AHal::TransauralBuilder"));

  // The tablet variant writes component 26; the indicator writes nothing.
  auto tablet = Build("StereoSpatializerTablet");
  tablet->UpdateActiveDevices({}, {"speaker"});
  tablet->OnStreamStarted("spatializer-offload-playback", 1);
  tablet->Enable("speaker");
  const auto commands = UktDsp::Get().Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].address.component, 26);
  UktDsp::Get().ClearCommands();
  // The indicator goes through the same states as the others, so its current state becomes enabled
  // even though the command log stays empty.
  auto indicator = Build("StereoSpatializerIndicator");
  indicator->UpdateActiveDevices({}, {"speaker"});
  indicator->OnStreamStarted("spatializer-offload-playback", 1);
  indicator->Enable("speaker");
  EXPECT_EQ(indicator->current_state(), TransauralState::kEnabled);
  EXPECT_TRUE(UktDsp::Get().Commands().empty());
}

TEST_F(TransauralTest, WavesNxIsDeliveredWhenEnabledAndWokenAfterADisable) {
  // The fake library and both Waves files must be in place before Build, because the delivery
  // loads and initializes them in its constructor.
  waves::testing::FakeMahalLibrary::Install(root_, FAKE_MAHAL_PATH);
  root_.WriteFile("/vendor/etc/waves/waves_preset_nx.mps", "p");
  root_.WriteFile("/vendor/etc/waves/waves_config_nx.ini", "c");
  std::vector<RuntimeTuningInterface*> runtime;
  auto transaural = Build("WavesNx", &runtime);
  ASSERT_NE(transaural, nullptr);
  // The builder handed the delivery out as a runtime tuner, in addition to giving it to the tuner.
  ASSERT_EQ(runtime.size(), 1u);
  EXPECT_EQ(runtime[0]->TuningId(), 20088);
  EXPECT_EQ(Trace(),
            "ma_create\n"
            "ma_initialize /vendor/etc/waves/waves_preset_nx.mps '' "
            "/vendor/etc/waves/waves_config_nx.ini\n"
            "ma_get_version 1 halcontroller\n"
            "ma_get_version 1 algfx\n");

  // Orientation while disabled is only stored.
  transaural->UpdateScreenOrientation(90);
  transaural->UpdateFoldedType(waves::FoldedType::kOpen);
  EXPECT_EQ(Trace(), "");
  transaural->UpdateActiveDevices({}, {"speaker"});
  transaural->OnStreamStarted("spatializer-playback", 4);
  // The volume rises from 0 to 0.25, so the maximum changes and a delivery goes out although
  // Enable has not run yet. Being the first delivery, it starts by reading the DSP version.
  transaural->UpdateActiveUseCase("spatializer-playback", true, 0.25f);
  EXPECT_EQ(Trace().substr(0, 21), "ma_get_version 1 dsp\n");  // a volume change delivers
  transaural->Enable("speaker");
  // The stored angle and fold type are sent now: 90 under id 1, the volume under id 0 and the fold
  // type as 2 under id 261. The version was read earlier and is not asked for again.
  EXPECT_EQ(Trace(),
            "ma_wait_for_flush 1\n"
            "ma_set_data 1 1 90\n"
            "ma_set_data 1 0 0.25\n"
            "ma_set_data 1 261 2\n"
            "ma_flush 1\n");

  // Stopping the stream comes first because Disable acts only when the next state is already
  // disabled.
  transaural->OnStreamStopped("spatializer-playback", 4);
  transaural->Disable("speaker");
  transaural->OnStreamStarted("spatializer-playback", 5);
  transaural->Enable("speaker");
  // Compared with the earlier enable, only the wake-up call is new, and it comes after the wait
  // and before any data.
  EXPECT_EQ(Trace(),
            "ma_wait_for_flush 1\n"
            "ma_on_dsp_wakeup 1\n"
            "ma_set_data 1 1 90\n"
            "ma_set_data 1 0 0.25\n"
            "ma_set_data 1 261 2\n"
            "ma_flush 1\n");
  std::stringbuf out;
  utils::DumpsysInfo info;
  info.buffer = &out;
  transaural->Dump(info);
  EXPECT_NE(out.str().find("Transaural: current: Enabled, next: Enabled"), std::string::npos);
  EXPECT_NE(out.str().find("AlgFx: algfx-1.0"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::transaural
