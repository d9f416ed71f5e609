#include "audio/hal/aidl/soundtrigger/sound_trigger_driver_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

// A back end with one client on io handle 7 whose buffer holds ascending samples.
class FakeHal : public SoundTriggerHal {
 public:
  int32_t InternalForceRecognition() override { return force_result; }
  void StopInternalForce() override { ++stops; }
  int32_t StartBufferingByIoHandle(int32_t io_handle, bool) override {
    return io_handle == 7 ? 3 : -1;
  }
  int32_t ReadBuffer(int32_t engine, void* buffer, size_t size, int32_t) override {
    if (engine != 3) return -22;
    auto* samples = static_cast<int16_t*>(buffer);
    for (size_t i = 0; i < size / 2; ++i) samples[i] = static_cast<int16_t>(i);
    return static_cast<int32_t>(size);
  }
  int32_t force_result = 0;
  int stops = 0;
};

TEST(SoundTriggerDriverOperationsTest, BuildNeedsBackEndAndAcceptedForcedRecognition) {
  EXPECT_EQ((SoundTriggerDriverOperationsBuilder{nullptr, 7, 1, false}.Build()), nullptr);
  FakeHal hal;
  hal.force_result = -1;
  EXPECT_EQ((SoundTriggerDriverOperationsBuilder{&hal, 7, 1, true}.Build()), nullptr);
  hal.force_result = 0;
  {
    auto driver = SoundTriggerDriverOperationsBuilder{&hal, 7, 1, true}.Build();
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->Stop());
    EXPECT_EQ(hal.stops, 1);
  }
  EXPECT_EQ(hal.stops, 1);  // stopped once only
}

TEST(SoundTriggerDriverOperationsTest, ReadsThroughTheGainProcessor) {
  FakeHal hal;
  auto driver = SoundTriggerDriverOperationsBuilder{&hal, 7, 2, false}.Build();
  ASSERT_NE(driver, nullptr);
  driver->SetPcmProcessor(std::make_unique<audio::GainPcmProcessor>());
  driver->SetUpPcmConfig();
  ASSERT_TRUE(driver->processor()->IsSetUp());
  EXPECT_EQ(driver->processor()->output_config().rate, 16000);
  EXPECT_EQ(driver->processor()->output_config().channels, 2);
  EXPECT_EQ(driver->GetBulkSize(), 1024);
  EXPECT_EQ(driver->GetFrameSize(), 4);
  EXPECT_EQ(driver->Write(nullptr, 4), -22);

  ASSERT_TRUE(driver->Start());
  std::vector<int16_t> buffer(2 * 16);
  EXPECT_EQ(driver->Read(reinterpret_cast<uint8_t*>(buffer.data()), 64), 64);
  EXPECT_EQ(buffer[5], 5);  // unity gain
  int64_t frames = 0, time_ns = 0;
  ASSERT_TRUE(driver->GetPosition(frames, time_ns));
  EXPECT_EQ(frames, 16);

  SoundTriggerDriverOperations unknown(&hal, 8, 1, false);
  EXPECT_FALSE(unknown.Start());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
