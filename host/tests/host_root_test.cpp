// The sample device tree in host/root parses and drives the simulated card.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/audio/device/speaker/calibration_file.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::AudioEnvironment;
using namespace vendor::zorbel::quenlith::audio::hal::audio::device::speaker;

// The order of steps matters. The configuration is checked as parsed, then SetUp attaches the
// environment to the simulated card, and only then are mixer paths applied and their effect read
// back from the card's controls.
TEST(HostRootTest, SampleTreeParsesAndItsPathsDriveTheCard) {
  platform::testing::TempRoot root;
  std::filesystem::copy(HOST_ROOT_DIR, root.path(),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  {
    // The inner block ends the life of the environment and of the card handle before the cards are
    // reset, while the temporary root still exists.
    AudioEnvironment environment;
    const auto& config = environment.platform_config();
    EXPECT_TRUE(config.HasFeature("PlaybackThermalThrottle"));
    EXPECT_TRUE(config.HasTunerConfig("quenbirl"));  // from the XIncluded file
    EXPECT_EQ(config.GetDeviceConfig("device-speaker").codec, "cs35l43");
    EXPECT_EQ(config.microphones().size(), 2u);
    EXPECT_EQ(config.volume_groups().size(), 2u);

    // The checks above need just the constructed environment. The card id, the paths and the
    // controls below are used after SetUp, so a failure here ends the test.
    ASSERT_TRUE(environment.SetUp());
    EXPECT_EQ(environment.sound_card_id(), 0);
    for (const char* path : {"primary-playback-0 -> speaker", "deep-buffer-playback-1 -> usb-device",
                             "group-microphones -> primary-capture-0"}) {
      // SupportsPath asks without applying, so these checks leave the controls to the ApplyPath
      // call below. The streamed path tells which turn of the loop failed.
      EXPECT_TRUE(environment.path_controller().SupportsPath(path)) << path;
    }
    ASSERT_TRUE(environment.path_controller().ApplyPath("primary-playback-0 -> speaker"));
    auto card = platform::sim::SoundCards::Get(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Control("Speaker Switch").Value(), 1);
    EXPECT_EQ(card->Control("Playback Source").Text(), "Primary");

    // The speaker's amplifiers, their paths and the sample calibration.
    for (const char* path : {"cs35l43-load-protection-firmware-start", "speaker",
                             "hostless-ulC spk-vi", "adapted-speaker",
                             "adapted-voice-speaker-acoustic-shock"}) {
      EXPECT_TRUE(environment.path_controller().SupportsPath(path)) << path;
    }
    ASSERT_TRUE(environment.path_controller().ApplyPath("adapted-speaker"));
    EXPECT_EQ(card->Control("R PCM Source").Value(), 9);
    EXPECT_EQ(card->Control("Main AMP Enable Switch").Value(), 1);
    std::string bytes;
    uint64_t size = 0;
    // The call fills both the bytes and a separate size, and the calibration parser takes the two
    // together. At most 96 bytes are asked for.
    ASSERT_EQ(ReadFilePrefix(kCalibrationFile, 96, &bytes, &size), FileRead::kOk);
    std::string error;
    const auto records = ParseCirrusCalibration(bytes, size, 2, &error);
    ASSERT_TRUE(records.has_value()) << error;
    EXPECT_EQ((*records)[1].cal_r, 0x27E2u);
    // The amplifiers report the resistance they took from it.
    std::vector<uint8_t> init = card->Control("R DSP1 Protection 5f210 CAL_R_INIT").Bytes();
    // Bytes 2 and 3 are joined high byte first: 0x27 shifted left by 8 is 0x2700, and or-ing in
    // 0xE2 gives 0x27E2, the value of the second calibration record above.
    EXPECT_EQ((init[2] << 8) | init[3], 0x27E2);
    // A TAS25xx platform's tuning file.
    ASSERT_EQ(ReadFilePrefix(kTasTuningFile, kTasTuningMaxBytes, &bytes, &size), FileRead::kOk);
    std::vector<std::string> warnings;
    const auto tuning = ParseTasTuning(bytes, &error, &warnings);
    ASSERT_TRUE(tuning.has_value()) << error;
    EXPECT_EQ(tuning->channels, 2);
    // The latency of the microphones names their port.
    bool microphones = false;
    // One matching entry is enough: the flag stays true once set, whatever entries follow, and an
    // empty list leaves it false.
    for (const auto& latency : config.latencies()) {
      microphones = microphones || (latency.source == "microphones" &&
                                    latency.sink == "primary-capture");
    }
    EXPECT_TRUE(microphones);
    EXPECT_NE(card->FindPcm(53, true), nullptr);
    std::string state;
    ASSERT_TRUE(platform::ReadPathToString("/sys/class/extcon/hdmi_audio/state", &state));
    // The newline is part of the expected text because the read returns the file's content
    // untrimmed.
    EXPECT_EQ(state, "HDMI=1\n");
  }
  // The simulated cards are reached through static calls and so outlast the environment. Resetting
  // them keeps this test's control values from a later test in the process.
  platform::sim::SoundCards::Reset();
}

}  // namespace
