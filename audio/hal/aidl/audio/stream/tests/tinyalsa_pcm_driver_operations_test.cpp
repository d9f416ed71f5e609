/*
 * Runs the tinyalsa driver against the simulated card, so what it writes, reads and opens can be
 * inspected on the device side. Start opens, prepares and starts the PCM, and Stop closes it.
 * Write and Read take byte counts; a negative count is a drop, which leaves the device alone,
 * paces the caller by sleeping and still returns the positive count. Failures are injected one
 * operation at a time, and manual pacing lets a test move the hardware position itself.
 */
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"

#include <cutils/trace.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/tests/test_card.h"
#include "platform/logcapture/log_capture.h"
#include "platform/trace/testing/trace_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using platform::sim::Pacing;
using platform::sim::PcmDevice;
using testing::Bytes;
using testing::Samples;

// Device 1 for playback, stereo at 48000 Hz, 8 periods of 480 frames: a frame is 4 bytes, a period
// 1920 bytes and the whole buffer 3840 frames.
constexpr AlsaPcmDeviceConfig kPlayback{true, 1, 2, 48000, 480, 8, PcmType::INT_16_BIT};
// Device 8 for capture, with 4 periods, so a buffer of 1920 frames.
constexpr AlsaPcmDeviceConfig kCapture{false, 8, 2, 48000, 480, 4, PcmType::INT_16_BIT};

class TinyalsaPcmDriverOperationsTest : public testing::UktCardTest {};

TEST_F(TinyalsaPcmDriverOperationsTest, ConfigurationFollowsTheDeviceConfig) {
  TinyalsaPcmDriverOperations playback(0, kPlayback);
  pcm_config config = playback.GetPcmConfig();
  EXPECT_EQ(config.format, PCM_FORMAT_S16_LE);
  // ALSA stops a PCM once the available frames reach this threshold; the largest value keeps
  // playback running through an underrun.
  EXPECT_EQ(config.stop_threshold, UINT_MAX);
  EXPECT_EQ(playback.GetFrameSize(), 4);
  EXPECT_EQ(playback.GetBulkSize(), 480);
  // 24000 frames are half a second at 48000 Hz, far more than the 1920-frame buffer.
  EXPECT_EQ(TinyalsaPcmDriverOperations(0, kCapture).GetPcmConfig().stop_threshold, 24000u);
  // The third constructor argument changes the capture threshold to 0, which leaves the choice to
  // tinyalsa.
  EXPECT_EQ(TinyalsaPcmDriverOperations(0, kCapture, true).GetPcmConfig().stop_threshold, 0u);
  struct Case {
    PcmType type;
    pcm_format format;
  };
  // The two 24-bit types are easy to swap: FIXED_Q_8_24 sits in four bytes (S24_LE), INT_24_BIT is
  // packed in three (S24_3LE). DEFAULT ends up as S8.
  for (const Case& c : {Case{PcmType::INT_32_BIT, PCM_FORMAT_S32_LE},
                        Case{PcmType::FIXED_Q_8_24, PCM_FORMAT_S24_LE},
                        Case{PcmType::FLOAT_32_BIT, PCM_FORMAT_FLOAT_LE},
                        Case{PcmType::INT_24_BIT, PCM_FORMAT_S24_3LE},
                        Case{PcmType::DEFAULT, PCM_FORMAT_S8}}) {
    SCOPED_TRACE(toString(c.type));
    AlsaPcmDeviceConfig device = kPlayback;
    device.pcm_type = c.type;
    EXPECT_EQ(TinyalsaPcmDriverOperations(0, device).GetPcmConfig().format, c.format);
  }
  // The format is printed as its enum number, 0 for S16_LE, and the threshold as unsigned, so
  // UINT_MAX shows as 4294967295.
  EXPECT_EQ(TinyalsaPcmDriverOperations::PcmConfigToString(config),
            "{channel: 2, rate: 48000, period_size: 480, period_count: 8, format: 0, "
            "start_threshold: 0, stop_threshold: 4294967295, silence_threshold: 0, "
            "silence_size: 0, avail_min: 0}");
}

TEST_F(TinyalsaPcmDriverOperationsTest, WritesReachTheDevice) {
  TinyalsaPcmDriverOperations driver(0, kPlayback);
  std::vector<int16_t> samples(960);
  // Rising values make a lost, repeated or swapped sample visible in the recording.
  std::iota(samples.begin(), samples.end(), 0);
  auto bytes = Bytes(samples);
  // Before Start there is no open PCM, so a normal write is refused; a drop, by contrast, works
  // without one.
  EXPECT_EQ(driver.Write(bytes.data(), static_cast<int>(bytes.size())), -ENODEV);
  ASSERT_TRUE(driver.Start());
  EXPECT_TRUE(card_->Pcm(1, true).IsRunning());
  EXPECT_EQ(driver.Write(bytes.data(), static_cast<int>(bytes.size())), 1920);
  EXPECT_EQ(card_->Pcm(1, true).Recorded(), Bytes(samples));
  EXPECT_EQ(driver.Write(nullptr, 4), -EINVAL);
  EXPECT_TRUE(driver.Stop());
  EXPECT_FALSE(card_->Pcm(1, true).IsOpen());
  // A second Stop fails here, unlike Stream::Stop, which reports success when already stopped.
  EXPECT_FALSE(driver.Stop());
  // One write of 1920 bytes is 480 frames. The two refused writes add nothing, and the total
  // survives Stop.
  EXPECT_EQ(driver.total_transmitted_frames(), 480);
}

TEST_F(TinyalsaPcmDriverOperationsTest, DeviceWritesAndReadsAreTraced) {
  TinyalsaPcmDriverOperations playback(0, kPlayback);
  TinyalsaPcmDriverOperations capture(0, kCapture);
  std::vector<uint8_t> buffer(1920);
  ASSERT_TRUE(playback.Start());
  ASSERT_TRUE(capture.Start());
  // Created after both Start calls, so just the transfers can appear in the list.
  platform::testing::TraceCapture trace(ATRACE_TAG_AUDIO);
  ASSERT_EQ(playback.Write(buffer.data(), 1920), 1920);
  ASSERT_EQ(playback.Write(buffer.data(), -1920), 1920);  // a drop reaches no device
  ASSERT_EQ(capture.Read(buffer.data(), 1920), 1920);
  EXPECT_EQ(trace.Sections(), (std::vector<std::string>{"TinyalsaPcmDriverOperations::Write",
                                                        "TinyalsaPcmDriverOperations::Read"}));
}

TEST_F(TinyalsaPcmDriverOperationsTest, StartOnAnOpenPcmFailsAndKeepsIt) {
  platform::testing::LogCapture logs;
  TinyalsaPcmDriverOperations driver(0, kPlayback);
  ASSERT_TRUE(driver.Start());
  EXPECT_FALSE(driver.Start());
  EXPECT_TRUE(logs.Contains("OpenAndPrepareLocked: pcm device has been opened"));
  EXPECT_TRUE(card_->Pcm(1, true).IsOpen());
  // The refused Start neither opened a second handle nor closed the first one.
  EXPECT_EQ(card_->Pcm(1, true).OpenCount(), 1);
}

TEST_F(TinyalsaPcmDriverOperationsTest, FailedOpenPrepareOrStartLeavesItClosed) {
  platform::testing::LogCapture logs;
  PcmDevice& device = card_->Pcm(1, true);
  TinyalsaPcmDriverOperations driver(0, kPlayback);
  struct Case {
    PcmDevice::Op op;
    const char* message;
  };
  // The cases fail at successively later steps. After a failed prepare or start the PCM is already
  // open and has to be closed again, or the next Start would be refused as already open.
  for (const Case& c : {Case{PcmDevice::Op::kOpen, "pcm_open failed, error msg: "},
                        Case{PcmDevice::Op::kPrepare, "pcm_prepare failed, error msg: "},
                        Case{PcmDevice::Op::kStart, "Start: pcm_start failed, error msg: "}}) {
    SCOPED_TRACE(c.message);
    device.FailNext(c.op, EIO);
    EXPECT_FALSE(driver.Start());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_TRUE(logs.Contains(c.message, android::base::ERROR));
  }
  EXPECT_TRUE(driver.Start());  // the next start tries again from scratch
}

TEST_F(TinyalsaPcmDriverOperationsTest, PlaybackDropSleepsWithoutAnOpenPcm) {
  TinyalsaPcmDriverOperations driver(0, kPlayback);
  // 4800 frames of 4 bytes; at 48000 Hz that is 100 ms of audio.
  std::vector<uint8_t> burst(4800 * 4);  // 100 ms
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.Write(burst.data(), -static_cast<int>(burst.size())), 19200);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Just a lower bound, well under the 100 ms, so a slow scheduler can't fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(60));
  // Dropped frames count as transmitted, which keeps the total moving while no device is used.
  EXPECT_EQ(driver.total_transmitted_frames(), 4800);
  EXPECT_EQ(card_->Pcm(1, true).OpenCount(), 0);
}

// A rate of 1 Hz once asked for minutes of sleep with the mutex held, so
// a dump or a close waited that long. The sleep is bounded and the driver
// stays usable from other threads while a drop paces its caller.
TEST_F(TinyalsaPcmDriverOperationsTest, DropSleepIsBoundedAndHoldsNoLock) {
  // At 1 Hz a burst of 480 frames would last 480 seconds, so both directions have to run into the
  // bound.
  for (const AlsaPcmDeviceConfig& config :
       {AlsaPcmDeviceConfig{true, 1, 2, 1, 480, 8, PcmType::INT_16_BIT},
        AlsaPcmDeviceConfig{false, 8, 2, 1, 480, 4, PcmType::INT_16_BIT}}) {
    SCOPED_TRACE(config.direction ? "playback" : "capture");
    TinyalsaPcmDriverOperations driver(0, config);
    std::vector<std::chrono::microseconds> sleeps;
    bool others_ran = false;
    // Replaces the real sleep, so the test records the requested time without waiting for it and
    // can act at the very moment the driver would be asleep.
    driver.SetSleeperForTesting([&](std::chrono::microseconds duration) {
      sleeps.push_back(duration);
      // What the dump and the stream's close do, from other threads.
      auto others = std::async(std::launch::async, [&driver] {
        driver.ToYaml();
        int64_t frames = 0, time_ns = 0;
        driver.GetPosition(frames, time_ns);
        // The PCM was never started, so the result doesn't matter here, only that the call gets
        // through while the drop is pacing.
        driver.Stop();
      });
      others_ran = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    std::vector<uint8_t> burst(480 * 4);
    const int size = -static_cast<int>(burst.size());
    EXPECT_EQ(config.direction ? driver.Write(burst.data(), size) : driver.Read(burst.data(), size),
              1920);
    EXPECT_TRUE(others_ran);
    // Exactly one sleep of the maximum length: the time left over is not made up in further
    // sleeps.
    EXPECT_EQ(sleeps, std::vector{TinyalsaPcmDriverOperations::kMaxDropSleep});
  }
}

TEST_F(TinyalsaPcmDriverOperationsTest, CaptureDropAndFailedReadGiveSilence) {
  PcmDevice& device = card_->Pcm(8, false);
  device.SetTone(1000);
  TinyalsaPcmDriverOperations driver(0, kCapture);
  // The non-zero fill proves that the driver itself writes the silence; a buffer left alone would
  // keep 0x55.
  std::vector<uint8_t> buffer(480 * 4, 0x55);
  EXPECT_EQ(driver.Read(buffer.data(), -static_cast<int>(buffer.size())), 1920);
  EXPECT_EQ(buffer, std::vector<uint8_t>(1920, 0));

  ASSERT_TRUE(driver.Start());
  std::fill(buffer.begin(), buffer.end(), 0x55);
  device.FailNext(PcmDevice::Op::kRead, EIO);
  // The error is returned, yet the buffer is cleared as well, so stale bytes can't be played as
  // captured sound.
  EXPECT_EQ(driver.Read(buffer.data(), static_cast<int>(buffer.size())), -EIO);
  EXPECT_EQ(buffer, std::vector<uint8_t>(1920, 0));

  // FailNext hits a single read, so this one succeeds without a restart.
  EXPECT_EQ(driver.Read(buffer.data(), static_cast<int>(buffer.size())), 1920);
  EXPECT_NE(buffer, std::vector<uint8_t>(1920, 0));  // the tone
}

TEST_F(TinyalsaPcmDriverOperationsTest, ReadIsLimitedToTheStagingBuffer) {
  TinyalsaPcmDriverOperations driver(0, kCapture);
  ASSERT_TRUE(driver.Start());
  // Four periods asked; one period (the staging buffer) delivered.
  std::vector<uint8_t> buffer(4 * 1920, 0x55);
  EXPECT_EQ(driver.Read(buffer.data(), static_cast<int>(buffer.size())), 1920);
  // The first byte behind the delivered period is untouched, so a caller has to go by the returned
  // size.
  EXPECT_EQ(buffer[1920], 0x55);
  // A capture drop has the same limit: 7680 bytes asked, 1920 reported.
  EXPECT_EQ(driver.Read(buffer.data(), -static_cast<int>(buffer.size())), 1920);
}

TEST_F(TinyalsaPcmDriverOperationsTest, PlaybackPositionSubtractsLatency) {
  PcmDevice& device = card_->Pcm(1, true);
  // With manual pacing the device consumes frames only when Advance is called, which makes the
  // positions below exact.
  device.SetPacing(Pacing::kManual);
  TinyalsaPcmDriverOperations driver(0, kPlayback);  // 3840-frame buffer
  ASSERT_TRUE(driver.Start());
  std::vector<uint8_t> burst(2000 * 4);
  // 2000 frames fit into the empty 3840-frame buffer, so the write can finish although nothing has
  // been consumed yet.
  ASSERT_EQ(driver.Write(burst.data(), static_cast<int>(burst.size())), 8000);
  device.Advance(500);
  int64_t frames = -1, time_ns = -1;
  EXPECT_FALSE(driver.GetPosition(frames, time_ns));  // no latency yet
  driver.SetLatency(20);
  ASSERT_TRUE(driver.GetPosition(frames, time_ns));
  // 20 ms at 48000 Hz are 960 frames, more than the 500 played, so the result is held at 0.
  EXPECT_EQ(frames, 0);  // 500 - 960, not below 0
  EXPECT_GT(time_ns, 0);
  device.Advance(1500);
  ASSERT_TRUE(driver.GetPosition(frames, time_ns));
  // 500 + 1500 = 2000 frames played, less 960 of latency.
  EXPECT_EQ(frames, 1040);
}

TEST_F(TinyalsaPcmDriverOperationsTest, CapturePositionMovesTheTimestamp) {
  PcmDevice& device = card_->Pcm(8, false);
  device.SetPacing(Pacing::kManual);
  TinyalsaPcmDriverOperations driver(0, kCapture);
  ASSERT_TRUE(driver.Start());
  // Supplies the period before it is read; under manual pacing no frames would arrive by
  // themselves.
  device.Advance(480);
  std::vector<uint8_t> buffer(1920);
  ASSERT_EQ(driver.Read(buffer.data(), 1920), 1920);
  device.Advance(100);
  int64_t frames = 0, time_ns = 0;
  ASSERT_TRUE(driver.GetPosition(frames, time_ns));
  // 480 frames already read plus 100 still waiting in the device buffer. Capture needs no latency
  // for this, unlike playback.
  EXPECT_EQ(frames, 580);
  driver.SetLatency(10);
  int64_t later_frames = 0, shifted_ns = 0;
  ASSERT_TRUE(driver.GetPosition(later_frames, shifted_ns));
  EXPECT_EQ(later_frames, 580);
  // Latency moves the capture time back, 10 ms = 10000000 ns, and leaves the frame count alone.
  // The exact difference also shows that both calls start from the same device timestamp, not from
  // the time of the call.
  EXPECT_EQ(shifted_ns, time_ns - 10000000);
}

TEST_F(TinyalsaPcmDriverOperationsTest, ChainProcessesBurstsInPlace) {
  TinyalsaPcmDriverOperations driver(0, kPlayback);
  // The driver takes ownership and returns a plain pointer, valid while the processor stays in the
  // chain. The cast is unchecked and relies on the type created in the next line.
  auto* gain = static_cast<GainPcmProcessor*>(
      driver.AddPcmProcessor(std::make_unique<GainPcmProcessor>()));
  driver.AddPcmProcessor(std::make_unique<DownmixPcmProcessor>());
  EXPECT_EQ(driver.GetPcmConfig().channels, 1u);
  // The device side is now mono, but callers still count stereo frames: 2 channels x 2 bytes.
  EXPECT_EQ(driver.GetFrameSize(), 4);
  ASSERT_TRUE(driver.Start());
  EXPECT_EQ(card_->Pcm(1, true).open_config()->channels, 1u);
  std::vector<int16_t> stereo = {100, 300, -100, -300};
  auto bytes = Bytes(stereo);
  // The return value is in stream bytes: 8 are accepted although just 4 reach the mono device.
  EXPECT_EQ(driver.Write(bytes.data(), 8), 8);
  // (100 + 300) / 2 = 200, and the negative frame likewise gives -200.
  EXPECT_EQ(Samples<int16_t>(card_->Pcm(1, true).Recorded()), (std::vector<int16_t>{200, -200}));
  gain->SetVolume({0.0f});
  // Recorded() gathers all output, so the first burst has to be cleared away.
  card_->Pcm(1, true).ClearRecorded();
  bytes = Bytes(std::vector<int16_t>{100, 100, 100, 100});
  driver.Write(bytes.data(), 8);
  // The ramp spans the burst actually written, 2 frames here and not the 480-frame period: gains
  // 1.0 and 0.5 give 100 and 50. Zero gain would first apply to the next burst.
  EXPECT_EQ(Samples<int16_t>(card_->Pcm(1, true).Recorded()), (std::vector<int16_t>{100, 50}));
  EXPECT_NE(driver.ToYaml().find("Name: gain"), std::string::npos);
  EXPECT_TRUE(platform::testing::ParsesAsYaml(driver.ToYaml()));
}

TEST_F(TinyalsaPcmDriverOperationsTest, FailedChainSetUpKeepsTheStreamFormat) {
  platform::testing::LogCapture logs;
  AlsaPcmDeviceConfig six = kPlayback;
  six.channels = 6;
  TinyalsaPcmDriverOperations driver(0, six);
  driver.AddPcmProcessor(std::make_unique<DownmixPcmProcessor>());
  EXPECT_TRUE(logs.Contains("SetUpPcmConfig: set up pcm processor failed", android::base::ERROR));
  EXPECT_EQ(driver.GetPcmConfig().channels, 6u);
  // After the failed setup the stream format is used unchanged: 6 channels x 2 bytes = 12.
  EXPECT_EQ(driver.GetFrameSize(), 12);
}

TEST_F(TinyalsaPcmDriverOperationsTest, ZeroFrameSizeIsRefused) {
  AlsaPcmDeviceConfig empty = kPlayback;
  // No channels means a frame of 0 bytes, so a byte count can't be turned into frames. Even a
  // drop, which needs no device, is refused.
  empty.channels = 0;
  TinyalsaPcmDriverOperations driver(0, empty);
  uint8_t buffer[16] = {};
  EXPECT_EQ(driver.Write(buffer, -16), -EINVAL);
  empty.direction = false;
  TinyalsaPcmDriverOperations capture(0, empty);
  EXPECT_EQ(capture.Read(buffer, -16), -EINVAL);
}

TEST_F(TinyalsaPcmDriverOperationsTest, StaticHelpers) {
  int frames = 0, latency = 0;
  EXPECT_TRUE(TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(
      {true, 1, 2, 48000, 480, 4, PcmType::INT_16_BIT}, frames, latency));
  EXPECT_EQ(frames, 480);
  // The latency covers the whole buffer, 480 x 4 = 1920 frames at 48000 Hz = 40 ms, while the
  // minimum buffer size is one period.
  EXPECT_EQ(latency, 40);
  EXPECT_TRUE(TinyalsaPcmDriverOperations::GetMinimumBufferSizeAndLatency(
      {true, 1, 2, 0, 480, 4, PcmType::INT_16_BIT}, frames, latency));
  // A rate of 0 gives latency 0 and still counts as success.
  EXPECT_EQ(latency, 0);
  EXPECT_EQ(TinyalsaPcmDriverOperations::GetPeriodCount(0, 1, true), 1);
  // The card has no device 42; the answer is 0 periods.
  EXPECT_EQ(TinyalsaPcmDriverOperations::GetPeriodCount(0, 42, true), 0);
}

TEST_F(TinyalsaPcmDriverOperationsTest, SupportedProfilesListFormatsFromTheHighestIndex) {
  // The card description limits device 8 to two formats, 1-2 channels and 8000-48000 Hz, and the
  // profiles have to reflect just that.
  auto profiles = TinyalsaPcmDriverOperations::GetSupportedProfiles(0, 8, false);
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].name, "INT_24_BIT");
  EXPECT_EQ(profiles[1].name, "INT_16_BIT");
  EXPECT_EQ(profiles[1].format.pcm, PcmType::INT_16_BIT);
  ASSERT_EQ(profiles[0].channelMasks.size(), 2u);  // mono, stereo
  // Rates run from high to low and stay within the device's range.
  EXPECT_EQ(profiles[0].sampleRates,
            (std::vector<int32_t>{48000, 44100, 32000, 22050, 16000, 11025, 8000}));
  platform::testing::LogCapture logs;
  // A device that can't be opened gives an empty list and a log entry.
  EXPECT_TRUE(TinyalsaPcmDriverOperations::GetSupportedProfiles(0, 42, false).empty());
  EXPECT_TRUE(logs.Contains("GetParams: can't open card 0, device 42, is output 0"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
