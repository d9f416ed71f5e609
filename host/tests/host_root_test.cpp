// The sample device tree in host/root parses and drives the simulated card.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/hal/aidl/audio/audio_environment.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::AudioEnvironment;

TEST(HostRootTest, SampleTreeParsesAndItsPathsDriveTheCard) {
  platform::testing::TempRoot root;
  std::filesystem::copy(HOST_ROOT_DIR, root.path(),
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  {
    AudioEnvironment environment;
    const auto& config = environment.platform_config();
    EXPECT_TRUE(config.HasFeature("PlaybackThermalThrottle"));
    EXPECT_TRUE(config.HasTunerConfig("quenbirl"));  // from the XIncluded file
    EXPECT_EQ(config.GetDeviceConfig("device-speaker").codec, "cs35l43");
    EXPECT_EQ(config.microphones().size(), 2u);
    EXPECT_EQ(config.volume_groups().size(), 2u);

    ASSERT_TRUE(environment.SetUp());
    EXPECT_EQ(environment.sound_card_id(), 0);
    for (const char* path : {"primary-playback-0 -> speaker", "deep-buffer-playback-1 -> usb-device",
                             "group-microphones -> primary-capture-0"}) {
      EXPECT_TRUE(environment.path_controller().SupportsPath(path)) << path;
    }
    ASSERT_TRUE(environment.path_controller().ApplyPath("primary-playback-0 -> speaker"));
    auto card = platform::sim::SoundCards::Get(0);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Control("Speaker Switch").Value(), 1);
    EXPECT_EQ(card->Control("Playback Source").Text(), "Primary");
  }
  platform::sim::SoundCards::Reset();
}

}  // namespace
