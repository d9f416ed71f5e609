#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/tuner/tuners.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

class RecordingTuner : public TelephonyTuner {
 public:
  bool Initialize() override { return true; }
  void OnSoundCardStateChanged(bool) override {}
  void Dump(const utils::DumpsysInfo&) override {}
  float applied = -1.0f;

 protected:
  void SetVoipVolume(float volume) override { applied = volume; }
};

TEST(TelephonyTunerTest, VolumeControlStoresTheListAndAppliesTheFirstValue) {
  RecordingTuner tuner;
  VolumeControlInterface& volume = tuner;
  EXPECT_TRUE(volume.GetVolume().empty());
  platform::testing::LogCapture log;
  EXPECT_FALSE(volume.SetVolume({}));
  EXPECT_TRUE(
      log.Contains("SetVolume: invalid gains", android::base::ERROR, "AHal::TelephonyTuner"));
  EXPECT_FLOAT_EQ(tuner.applied, -1.0f);
  EXPECT_TRUE(volume.SetVolume({0.25f, 0.5f}));
  EXPECT_FLOAT_EQ(tuner.applied, 0.25f);
  EXPECT_EQ(volume.GetVolume(), (std::vector<float>{0.25f, 0.5f}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
