/*
 * Drives a shared-buffer stream that plays through compress device 6 of a simulated card.
 * CreateSharedBuffer opens the device with the enable control at 1 and then allocates the memory,
 * and Start needs both. Stop merely pauses the device, so the next Start resumes it; destroying
 * the driver closes it and clears the control. Positions are read from 8-byte mixer controls, with
 * a fallback for a card that lacks the decoder position.
 */
#include "audio/hal/aidl/audio/stream/offload/mmap_pcm_offload_driver_operations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "audio/hal/aidl/audio/stream/tests/test_card.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/dmabufheap/dmabufheap_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

// A card whose DSP has no decoder position control.
constexpr char kCardWithoutDecoderPosition[] = R"xml(<sound_card number="1" id="ukt1" name="x">
  <compress device="6"/>
  <control name="MMAP Offload Enable" type="int" min="0" max="1"/>
  <control name="Compress Offload Gain (L and R)" type="int" count="2" min="0" max="16777216"/>
  <control name="Offload Position" type="byte" count="8"/>
</sound_card>)xml";

class MmapPcmOffloadDriverOperationsTest : public testing::UktCardTest {
 protected:
  void SetUp() override {
    UktCardTest::SetUp();
    ASSERT_TRUE(mixer_.Open(0));
  }
  void TearDown() override {
    platform::dmabufheap::ResetHeaps();
    UktCardTest::TearDown();
  }
  // The stream is 16-bit stereo at 48 kHz, so a frame is 4 bytes. Mixer and card are arguments
  // because the fallback test installs a second card and passes a matching pair.
  std::unique_ptr<MmapPcmOffloadDriverOperations> Driver(utils::mixer::Mixer& mixer, int card = 0) {
    return std::make_unique<MmapPcmOffloadDriverOperations>(mixer, card, 6, "INT_16_BIT", 2, 48000,
                                                            0);
  }

  // Outlives each test's local driver, whose destruction still sets a control.
  utils::mixer::TinyalsaMixer mixer_;
};

TEST_F(MmapPcmOffloadDriverOperationsTest, SharedBufferStartPauseAndClose) {
  auto driver = Driver(mixer_);
  auto buffer = driver->CreateSharedBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(card_->Control("MMAP Offload Enable").Value(), 1);
  EXPECT_TRUE(card_->Compress(6).IsOpen());
  // 8 MiB, or 2097152 frames of 4 bytes.
  EXPECT_EQ(buffer->buffer_size, 8388608);
  EXPECT_EQ(buffer->burst_size, 960);
  EXPECT_EQ(buffer->flags, 1);
  ASSERT_GE(buffer->fd, 0);
  close(buffer->fd);

  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(card_->Compress(6).Written(), std::vector<uint8_t>(4, 0));  // one silent frame
  EXPECT_TRUE(card_->Compress(6).IsRunning());
  EXPECT_TRUE(driver->Stop());
  EXPECT_TRUE(card_->Compress(6).IsPaused());
  EXPECT_TRUE(driver->Start());
  EXPECT_FALSE(card_->Compress(6).IsPaused());
  EXPECT_EQ(card_->Compress(6).Written().size(), 4u);  // resumed, nothing written

  // The control carries the frame count as the raw bytes of a 64-bit integer in host byte order.
  std::vector<uint8_t> position(8);
  int64_t frames = 24000;
  memcpy(position.data(), &frames, 8);
  card_->Control("Offload Decoder Position").SetBytes(position);
  int64_t time_ns = 0;
  // Cleared so that the 24000 read back must come from the driver.
  frames = 0;
  ASSERT_TRUE(driver->GetHardwarePosition(frames, time_ns));
  EXPECT_EQ(frames, 24000);
  EXPECT_NE(driver->ToYaml().find("DMA buf fd"), std::string::npos);
  EXPECT_TRUE(platform::testing::ParsesAsYaml(driver->ToYaml()));

  driver.reset();
  EXPECT_EQ(card_->Control("MMAP Offload Enable").Value(), 0);
  EXPECT_FALSE(card_->Compress(6).IsOpen());
}

TEST_F(MmapPcmOffloadDriverOperationsTest, PositionFallsBackToTheOffloadPosition) {
  std::string error;
  auto card = platform::sim::SoundCards::Install(kCardWithoutDecoderPosition, &error);
  ASSERT_NE(card, nullptr) << error;
  utils::mixer::TinyalsaMixer mixer;
  ASSERT_TRUE(mixer.Open(1));
  auto driver = Driver(mixer, 1);
  int64_t frames = 0, time_ns = 0;
  EXPECT_FALSE(driver->GetHardwarePosition(frames, time_ns));  // closed
  ASSERT_TRUE(driver->CreateSharedBuffer());
  std::vector<uint8_t> position(8);
  int64_t offload = 1000;
  memcpy(position.data(), &offload, 8);
  card->Control("Offload Position").SetBytes(position);
  ASSERT_TRUE(driver->GetHardwarePosition(frames, time_ns));
  // On this path 9600 frames are added to the control's value, while a decoder position is
  // returned unchanged, as in the test above.
  EXPECT_EQ(frames, 1000 + 9600);
}

TEST_F(MmapPcmOffloadDriverOperationsTest, FailedAllocationLeavesTheDeviceOpen) {
  platform::testing::LogCapture logs;
  platform::dmabufheap::FailNextAlloc("aaudio_offload_heap", ENOMEM);
  auto driver = Driver(mixer_);
  EXPECT_FALSE(driver->CreateSharedBuffer());
  EXPECT_TRUE(logs.Contains("failed to allocate the buffer", android::base::ERROR));
  // The open comes before the allocation and is not undone when that fails, so an open device
  // alone does not mean that Start can work.
  EXPECT_TRUE(card_->Compress(6).IsOpen());
  EXPECT_FALSE(driver->Start());  // no buffer to start from
  std::stringstream out;
  driver->Dump(utils::DumpsysInfo{out.rdbuf(), 0, {}});
  EXPECT_NE(out.str().find("Tinycompress operations:"), std::string::npos);
  // The failed allocation leaves its negative error in place of an fd; ENOMEM is 12.
  EXPECT_NE(out.str().find("    Fd: -12"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
