/*
 * Drives the capture side of a hotword stream against a simulated DSP. A test usually loads and
 * starts a model on an io handle, lets the DSP trigger, then builds a driver for the same handle,
 * which finds the model by that handle in Start and reads the queued audio. The driver keeps a
 * plain pointer to the HAL, so it must go before the fixture does. The lookback case needs no
 * model, because building the driver forces a recognition.
 */
#include "audio/hal/aidl/soundtrigger/sound_trigger_driver_operations.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_callback.h"
#include "audio/hal/aidl/soundtrigger/testing/sim_sound_trigger_hal.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

using ::aidl::android::media::soundtrigger::SoundModelType;
using testing::FakeSoundTriggerCallback;
using testing::MakeSoundModel;

// Ties a recognition to its stream: Trigger starts the model with this handle and Driver looks it
// up by the same one.
constexpr int32_t kIoHandle = 7;
constexpr uint64_t kTicksPerSecond = 19'200'000;

// Interleaved stereo frames: left ascending from `first`, right negated.
std::vector<uint8_t> StereoFrames(int first, int frames) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(first + i));
    samples.push_back(static_cast<int16_t>(-(first + i)));
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  return std::vector<uint8_t>(bytes, bytes + samples.size() * 2);
}

// The leading colons are needed: inside this namespace a plain `testing` finds the local namespace
// of fakes instead of GoogleTest.
class SoundTriggerDriverOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated DSP must be in place before the HAL is built, since the HAL is initialized and
    // told that the card is online while it is being made.
    ASSERT_TRUE(dsp_.Install());
    hal_ = testing::MakeSimSoundTriggerHal();
  }
  // A started hotword model on kIoHandle that the DSP has just triggered.
  void Trigger() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and may report further failures.
    int32_t handle = -1;
    ASSERT_EQ(hal_->LoadModel(MakeSoundModel(SoundModelType::KEYPHRASE, {1, 2}, "hotword"),
                              callback_, &handle),
              0);
    ASSERT_EQ(hal_->StartRecognition(handle, 0, kIoHandle, {}), 0);
    ASSERT_TRUE(dsp_.Hotword());
    // Waits until the recognition has reached the callback, so that a driver is not started before
    // the HAL has handled the trigger.
    ASSERT_TRUE(callback_->WaitFor(1));
  }
  std::unique_ptr<SoundTriggerDriverOperations> Driver(int channels, bool internal_force = false) {
    auto driver =
        SoundTriggerDriverOperationsBuilder{hal_.get(), kIoHandle, channels, internal_force}.Build();
    // Build can return null, as when a forced recognition is refused, and the caller gets that
    // null to check.
    if (driver != nullptr) {
      driver->SetPcmProcessor(std::make_unique<audio::GainPcmProcessor>());
      driver->SetUpPcmConfig();
    }
    return driver;
  }

  // Members are destroyed in reverse order, so the HAL goes before the callback, the simulated DSP
  // and the root it works on.
  platform::testing::TempRoot root_;
  platform::sim::SoundTriggerDsp dsp_;
  std::shared_ptr<FakeSoundTriggerCallback> callback_ =
      ndk::SharedRefBase::make<FakeSoundTriggerCallback>();
  std::unique_ptr<SoundTriggerHal> hal_;
};

TEST_F(SoundTriggerDriverOperationsTest, ReadsTheTriggeredHotwordWithItsTriggerTime) {
  // Trigger at 5 s of DSP time; the boot clock runs 1 s behind.
  dsp_.SetTimestampTicks(5 * kTicksPerSecond);
  // Pairs 10 s of DSP ticks with 9 s of boot time, an offset of 1 s. The trigger at 5 s of DSP
  // time is thus 4'000'000'000 ns on the boot clock.
  dsp_.SetClock(10 * kTicksPerSecond, 9'000'000'000);
  Trigger();
  auto driver = Driver(1);
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->pcm_config(), (audio::AlsaPcmDeviceConfig{false, 0, 1, 16000, 1024, 2,
                                                               audio::PcmType::INT_16_BIT}));
  EXPECT_EQ(driver->GetBulkSize(), 1024);
  EXPECT_EQ(driver->GetFrameSize(), 2);
  ASSERT_TRUE(driver->Start());

  struct Read {
    int first_sample;
    int64_t frames;
    int64_t time_ns;
  };
  const int64_t trigger = 4'000'000'000;
  // At 16000 Hz a frame lasts 62500 ns. The reported time belongs to the first frame of the latest
  // read, so the second read gives 4'000'000'000 + 1024 * 62500 = 4'064'000'000, while the frame
  // count already includes that read.
  for (const Read& read : {Read{0, 1024, trigger}, Read{1024, 2048, trigger + 1024 * 62500}}) {
    SCOPED_TRACE(read.frames);
    ASSERT_TRUE(dsp_.QueueHotwordAudio(StereoFrames(read.first_sample, 1024)));
    std::vector<int16_t> mono(1024);
    // A negative size reads the same amount (the stream layer's drop form).
    const int size = read.first_sample == 0 ? 2048 : -2048;
    // 1024 stereo frames are queued as 4096 bytes, but a mono driver returns 2048: the left
    // samples alone. The result is positive for the negative size too.
    ASSERT_EQ(driver->Read(reinterpret_cast<uint8_t*>(mono.data()), size), 2048);
    EXPECT_EQ(mono[0], read.first_sample);
    EXPECT_EQ(mono[1023], read.first_sample + 1023);
    int64_t frames = 0, time_ns = 0;
    ASSERT_TRUE(driver->GetPosition(frames, time_ns));
    EXPECT_EQ(frames, read.frames);
    EXPECT_EQ(time_ns, read.time_ns);
  }
  std::stringbuf dump;
  driver->Dump(utils::DumpsysInfo{&dump, 0, {}});
  EXPECT_EQ(dump.str(),
            "SoundTrigger operations:\nIo handle: 7\nChannel count: 1\n"
            "Total transmit bytes: 2048\nIs internal force: 0\n");
}

TEST_F(SoundTriggerDriverOperationsTest, SilenceWhileTheDspIsGone) {
  Trigger();
  auto driver = Driver(1);
  ASSERT_TRUE(driver->Start());
  hal_->OnSoundCardStateChanged(false);
  // Filled with a nonzero byte so that any part Read leaves untouched shows up against the
  // expected zeros.
  std::vector<uint8_t> buffer(2048, 0x5a);
  EXPECT_EQ(driver->Read(buffer.data(), 2048), 2048);
  EXPECT_EQ(buffer, std::vector<uint8_t>(2048, 0));
  int64_t frames = -1, time_ns = 0;
  ASSERT_TRUE(driver->GetPosition(frames, time_ns));
  // The silence is returned as a full read but does not count as captured frames.
  EXPECT_EQ(frames, 0);
  EXPECT_GT(time_ns, 0);  // no trigger time: the current time
}

TEST_F(SoundTriggerDriverOperationsTest, RefusedReadsAndWrites) {
  Trigger();
  auto driver = Driver(2);
  ASSERT_TRUE(driver->Start());
  std::vector<uint8_t> buffer(64);
  // INT_MIN has no absolute value: refused, never a ~2 GiB fill.
  EXPECT_EQ(driver->Read(buffer.data(), INT_MIN), -22);
  EXPECT_EQ(driver->Read(buffer.data(), 0), -22);
  EXPECT_EQ(driver->Read(nullptr, 64), -22);
  EXPECT_EQ(driver->Write(buffer.data(), 64), -22);
  // These two objects skip the Driver helper, so they have no PCM processor or config; Read has to
  // refuse them before it needs either.
  SoundTriggerDriverOperations no_channels(hal_.get(), kIoHandle, 0, false);
  EXPECT_EQ(no_channels.Read(buffer.data(), 64), -22);
  SoundTriggerDriverOperations no_back_end(nullptr, kIoHandle, 1, false);
  EXPECT_EQ(no_back_end.Read(buffer.data(), 64), -19);
  int64_t frames = 0, time_ns = 0;
  EXPECT_FALSE(no_back_end.GetPosition(frames, time_ns));
}

TEST_F(SoundTriggerDriverOperationsTest, StartNeedsAStartedModelOnTheIoHandle) {
  platform::testing::LogCapture log;
  auto driver = Driver(1);
  ASSERT_NE(driver, nullptr);
  // The driver can be built without a started model; the lookup by io handle happens in Start.
  // Stop still succeeds after the failed Start.
  EXPECT_FALSE(driver->Start());
  EXPECT_TRUE(log.Contains("Start: Can't find valid client by 7, is_internal_forced: false"));
  EXPECT_TRUE(driver->Stop());
}

TEST_F(SoundTriggerDriverOperationsTest, LookbackStreamForcesAnInternalRecognition) {
  hal_->OnSoundCardStateChanged(false);
  EXPECT_EQ(Driver(2, true), nullptr);  // the DSP is down: no forced recognition
  hal_->OnSoundCardStateChanged(true);
  // Drops what the card state changes sent, so the list below holds only what building the driver
  // causes.
  dsp_.ClearCommands();
  {
    auto driver = Driver(2, true);
    ASSERT_NE(driver, nullptr);
    // Already sent by Build, before Start is called.
    EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0xe3, 0x10b}));
    ASSERT_TRUE(driver->Start());
    ASSERT_TRUE(dsp_.QueueHotwordAudio(StereoFrames(0, 256)));
    std::vector<uint8_t> buffer(1024);
    // 256 stereo frames of 4 bytes each make the 1024 bytes.
    EXPECT_EQ(driver->Read(buffer.data(), 1024), 1024);
    // Cleared once before Stop and not again, so the check after the block would reveal a command
    // repeated by the destructor.
    dsp_.ClearCommands();
    EXPECT_TRUE(driver->Stop());
    EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0xe4, 0x106}));
  }
  // Destruction after Stop sends nothing more.
  EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0xe4, 0x106}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
