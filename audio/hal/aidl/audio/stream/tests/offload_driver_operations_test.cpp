/*
 * Tests the driver that feeds encoded or PCM data to a compress device, here device 6 of a
 * simulated card. Start only opens the device and sends the stored volume and gapless metadata;
 * the first Write sets it running, as does the first one after a Flush. Calls that block run on a
 * second thread, and manual pacing lets the test decide when the device takes data. A wait gives
 * kFailed on a closed device, kPaused when a pause cut it short, and kDone when it finished or the
 * stream was not started.
 */
#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <future>

#include "audio/hal/aidl/audio/stream/offload/tinycompress_driver_operations.h"
#include "audio/hal/aidl/audio/stream/tests/test_card.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioPlaybackRate;
using platform::sim::CompressDevice;
using platform::sim::Pacing;
using Blocking = CompressDevice::Blocking;

// Bounds only the time a call may take to reach its blocking point, not how long it then stays
// blocked.
constexpr auto kBlockTimeout = std::chrono::seconds(5);

class OffloadDriverOperationsTest : public testing::UktCardTest {
 protected:
  void SetUp() override {
    UktCardTest::SetUp();
    ASSERT_TRUE(mixer_.Open(0));
  }
  std::unique_ptr<OffloadDriverOperations> Mp3Driver() {
    return std::make_unique<OffloadDriverOperations>(mixer_, 0, 6, android::MEDIA_MIMETYPE_AUDIO_MPEG,
                                                     2, 48000, 128000);
  }
  CompressDevice& Device() { return card_->Compress(6); }
  std::vector<int64_t> Gains() { return card_->Control("Compress Offload Gain (L and R)").Values(); }
  // Writes the raw bytes of a 64-bit frame count. It returns void because ASSERT_TRUE has to be
  // able to return from it.
  void SetPosition(const char* control, int64_t frames) {
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), &frames, 8);
    ASSERT_TRUE(card_->Control(control).SetBytes(bytes));
  }
  int64_t Position(const char* control) {
    int64_t frames = 0;
    memcpy(&frames, card_->Control(control).Bytes().data(), 8);
    return frames;
  }

  // Drivers are built on this mixer; as a fixture member it outlives those that a test creates.
  utils::mixer::TinyalsaMixer mixer_;
  std::vector<uint8_t> data_ = std::vector<uint8_t>(4096, 0x42);
};

TEST_F(OffloadDriverOperationsTest, CodecAndFragmentsFollowTheFormat) {
  platform::testing::LogCapture logs;
  struct Case {
    std::string format;
    int channels;
    uint32_t id;
    uint32_t reserved0, reserved1;
    uint32_t fragment_size;
    int frame_size;
    int bulk_size;
  };
  // Encoded formats count in bytes: the frame size is 1 and the bulk is the whole 131072-byte
  // fragment. PCM divides its fragment by the frame size and rounds down, so 24-bit stereo gets
  // 1048576 / 6 = 174762.
  const Case cases[] = {
      {android::MEDIA_MIMETYPE_AUDIO_MPEG, 2, 2, 0, 0, 131072, 1, 131072},
      {android::MEDIA_MIMETYPE_AUDIO_AAC_HE_V2, 2, 6, 0, 0, 131072, 1, 131072},
      {android::MEDIA_MIMETYPE_AUDIO_VORBIS, 2, 9, 0, 0, 131072, 1, 131072},
      {android::MEDIA_MIMETYPE_AUDIO_OPUS, 2, 16, 0xA0CC0001, 0, 131072, 1, 131072},
      {"INT_16_BIT", 2, 1, 1, 1, 1048576, 4, 262144},
      {"INT_24_BIT", 2, 1, 2, 1, 1048576, 6, 174762},
      {"FLOAT_32_BIT", 2, 1, 3, 0, 1048576, 8, 131072},
      {"DEFAULT", 2, 1, 0, 1, 1048576, 2, 524288},
      {"FIXED_Q_8_24", 2, 1, 0, 1, 1048576, 8, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    OffloadDriverOperations driver(mixer_, 0, 6, c.format, c.channels, 48000, 0);
    EXPECT_EQ(driver.codec().id, c.id);
    EXPECT_EQ(driver.codec().reserved[0], c.reserved0);
    EXPECT_EQ(driver.codec().reserved[1], c.reserved1);
    EXPECT_EQ(driver.compress_config().fragment_size, c.fragment_size);
    EXPECT_EQ(driver.compress_config().fragments, 4u);
    EXPECT_EQ(driver.GetFrameSize(), c.frame_size);
    EXPECT_EQ(driver.GetBulkSize(), c.bulk_size);
  }
  // An unsupported PCM type is logged but does not stop the construction.
  EXPECT_TRUE(logs.Contains("FillPcmFormat: unsupported PCM type", android::base::ERROR));
  android::base::SetProperty(TinycompressDriverOperations::kPcmFragmentCountProperty, "8");
  // The fragment count is read when a driver is built, so this needs a new object.
  EXPECT_EQ(OffloadDriverOperations(mixer_, 0, 6, "INT_16_BIT", 2, 48000, 0).compress_config().fragments,
            8u);
  android::base::SetProperty(TinycompressDriverOperations::kPcmFragmentCountProperty, "");
  EXPECT_EQ(TinycompressDriverOperations::CodecToString(Mp3Driver()->codec()),
            "{id: 2, ch_in: 2, ch_out: 2, sample_rate: 48000, bit_rate: 128000}");
}

TEST_F(OffloadDriverOperationsTest, OpenSendsStateAndZeroesPositionsOnce) {
  auto driver = Mp3Driver();
  // The controls start with values other than those Start leaves, so that each reset shows.
  card_->Control("MMAP Offload Enable").Set(1);
  SetPosition("Offload Position", 1234);
  SetPosition("Offload Decoder Position", 99);
  driver->SetPlaybackMetadata(10, 20);  // given while closed: sent at open
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(card_->Control("MMAP Offload Enable").Value(), 0);
  EXPECT_EQ(Gains(), (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(Device().Metadata(), (std::vector<CompressDevice::GaplessMetadata>{{10, 20}}));
  EXPECT_EQ(Position("Offload Position"), 0);
  EXPECT_EQ(Position("Offload Decoder Position"), 0);
  EXPECT_FALSE(driver->Start());  // already open
  // A non-zero count is put back so that the second open can show that only the driver's first
  // open clears it.
  SetPosition("Offload Position", 480);
  int64_t frames = 0, time_ns = 0;
  ASSERT_TRUE(driver->GetPosition(frames, time_ns));
  EXPECT_EQ(frames, 480);
  EXPECT_GT(time_ns, 0);
  EXPECT_TRUE(driver->Stop());
  EXPECT_FALSE(Device().IsOpen());
  EXPECT_FALSE(driver->GetPosition(frames, time_ns));
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(Position("Offload Position"), 480);  // keeps counting across reopen
}

TEST_F(OffloadDriverOperationsTest, VolumesAreSentInQ23) {
  platform::testing::LogCapture logs;
  auto driver = Mp3Driver();
  EXPECT_FALSE(driver->SetVolume({}));
  EXPECT_TRUE(driver->SetVolume({0.75f}));  // closed: stored only
  EXPECT_EQ(Gains(), (std::vector<int64_t>{0, 0}));
  ASSERT_TRUE(driver->Start());
  // Q23 is the gain times 2^23 = 8388608, so 0.75 gives 6291456. The open sends the stored gain,
  // and a single gain serves both channels.
  EXPECT_EQ(Gains(), (std::vector<int64_t>{6291456, 6291456}));
  struct Case {
    std::vector<float> gains;
    std::vector<int64_t> sent;
  };
  // Two gains go to left and right; of three, the last is dropped with a warning.
  for (const Case& c : {Case{{0.5f}, {4194304, 4194304}}, Case{{1.0f, 0.25f}, {8388608, 2097152}},
                        Case{{0.0f, 1.0f, 0.5f}, {0, 8388608}}}) {
    SCOPED_TRACE(c.gains.size());
    EXPECT_TRUE(driver->SetVolume(c.gains));
    EXPECT_EQ(Gains(), c.sent);
  }
  EXPECT_TRUE(logs.Contains("SetVolume: gains size is not 2", android::base::WARNING));
  EXPECT_EQ(driver->GetVolume(), (std::vector<float>{0.0f, 1.0f}));
  // A gain the control refuses (or no number at all) fails without harm.
  EXPECT_FALSE(driver->SetVolume({std::numeric_limits<float>::infinity()}));
  // NaN counts as gain 0 and is sent, so the call succeeds: the right channel was last set to
  // 8388608 and now reads 0.
  EXPECT_TRUE(driver->SetVolume({std::numeric_limits<float>::quiet_NaN()}));
  EXPECT_EQ(Gains(), (std::vector<int64_t>{0, 0}));
}

TEST_F(OffloadDriverOperationsTest, FirstWriteStartsTheStream) {
  platform::testing::LogCapture logs;
  auto driver = Mp3Driver();
  // A closed stream gives -ENODEV, which is -19.
  EXPECT_EQ(driver->Write(data_.data(), 4096), -19);
  ASSERT_TRUE(driver->Start());
  Device().SetPacing(Pacing::kManual);
  EXPECT_FALSE(Device().IsRunning());
  EXPECT_EQ(driver->Write(data_.data(), 4096), 4096);
  EXPECT_TRUE(Device().IsRunning());
  EXPECT_EQ(driver->Write(data_.data(), 4096), 4096);
  EXPECT_EQ(logs.Count("start the compress offload stream"), 1u);
  // Writes are limited to the free room (4 x 128 KiB).
  std::vector<uint8_t> big(600000);
  // The two writes before used 8192 of the 524288 bytes, which leaves 516096. Once the buffer is
  // full, Write returns 0 instead of blocking or failing.
  EXPECT_EQ(driver->Write(big.data(), 600000), 524288 - 8192);
  EXPECT_EQ(driver->Write(big.data(), 10), 0);
  EXPECT_EQ(driver->Write(big.data(), -100), 100);  // a drop writes nothing
  EXPECT_EQ(driver->Write(nullptr, 100), -22);
  EXPECT_EQ(Device().Written().size(), 524288u);
  Device().FailNext(CompressDevice::Op::kWrite, EIO);
  // Makes room first: on a full buffer Write returns 0, as above, and the device error would not
  // show.
  Device().Consume(100);
  EXPECT_EQ(driver->Write(data_.data(), 10), -EIO);
  // Counts only bytes the device took, so neither the dropped 100 nor the failed 10 are in it.
  EXPECT_NE(driver->ToYaml().find("Total transmit bytes: 524288"), std::string::npos);
  EXPECT_TRUE(platform::testing::ParsesAsYaml(driver->ToYaml()));
}

TEST_F(OffloadDriverOperationsTest, GaplessTrackChangeWithPauseAndFlush) {
  auto driver = Mp3Driver();
  ASSERT_TRUE(driver->Start());
  Device().SetPacing(Pacing::kManual);
  ASSERT_EQ(driver->Write(data_.data(), 4096), 4096);
  EXPECT_TRUE(driver->Pause());
  EXPECT_TRUE(Device().IsPaused());
  EXPECT_TRUE(driver->Resume());
  EXPECT_FALSE(Device().IsPaused());

  // End of track 1: metadata of track 2, then a partial drain that a pause
  // interrupts.
  driver->SetPlaybackMetadata(576, 1152);
  // The future is declared after the driver and so destroyed before it, and its destructor waits
  // for the thread. The driver cannot go away under a running call.
  auto drain = std::async(std::launch::async, [&] { return driver->PartialDrain(); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kPartialDrain, kBlockTimeout));
  EXPECT_EQ(Device().NextTrackCount(), 1);
  EXPECT_EQ(Device().Metadata().back(), (CompressDevice::GaplessMetadata{576, 1152}));
  EXPECT_TRUE(driver->Pause());  // reaches the device while the drain blocks
  // Taking the 4096 bytes lets the drain return. It still reports kPaused because of the pause, so
  // a caller can tell this from a finished track.
  Device().Consume(4096);
  EXPECT_EQ(drain.get(), DrainInterface::kPaused);
  EXPECT_TRUE(driver->Resume());

  // The next track's first write carries the metadata again.
  const size_t sent = Device().Metadata().size();
  ASSERT_EQ(driver->Write(data_.data(), 4096), 4096);
  EXPECT_EQ(Device().Metadata().size(), sent + 1);

  // Flush stops but keeps the device open; the next write restarts it.
  EXPECT_TRUE(driver->Flush());
  EXPECT_FALSE(Device().IsRunning());
  EXPECT_TRUE(Device().IsOpen());
  // The pending error shows that a wait on an open but stopped stream gives kDone even when the
  // device's wait would fail.
  Device().FailNext(CompressDevice::Op::kWait, EIO);
  EXPECT_EQ(driver->WaitForBuffer(), DrainInterface::kDone);  // not started: quiet
  EXPECT_EQ(driver->PartialDrain(), DrainInterface::kDone);   // not started: skipped
  ASSERT_EQ(driver->Write(data_.data(), 100), 100);
  EXPECT_TRUE(Device().IsRunning());
  EXPECT_TRUE(driver->Stop());
  EXPECT_FALSE(Device().IsOpen());
  // Closed is not the same as stopped: the wait that gave kDone after the flush now fails.
  EXPECT_EQ(driver->WaitForBuffer(), DrainInterface::kFailed);
  EXPECT_FALSE(driver->Pause());
  EXPECT_FALSE(driver->Flush());
}

TEST_F(OffloadDriverOperationsTest, BlockedCallsEndOnCueOrAtClose) {
  auto driver = Mp3Driver();
  ASSERT_TRUE(driver->Start());
  Device().SetPacing(Pacing::kManual);
  // 524288 bytes fill all four fragments, so the wait below must block until Consume makes room.
  std::vector<uint8_t> full(524288);
  ASSERT_EQ(driver->Write(full.data(), 524288), 524288);

  auto wait = std::async(std::launch::async, [&] { return driver->WaitForBuffer(); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kWait, kBlockTimeout));
  Device().Consume(4096);
  EXPECT_EQ(wait.get(), DrainInterface::kDone);

  // Holding the drain ties its end to the Release below, not to the data running out.
  Device().Hold(Blocking::kDrain, true);
  auto drain = std::async(std::launch::async, [&] { return driver->Drain(); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kDrain, kBlockTimeout));
  EXPECT_TRUE(Device().Release(Blocking::kDrain, 0));
  EXPECT_EQ(drain.get(), DrainInterface::kDone);

  // A wait still blocked when the stream closes ends before the close.
  ASSERT_EQ(driver->Write(full.data(), 4096), 4096);
  auto blocked = std::async(std::launch::async, [&] { return driver->WaitForBuffer(); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kWait, kBlockTimeout));
  platform::testing::LogCapture logs;
  EXPECT_TRUE(driver->Stop());
  EXPECT_EQ(blocked.get(), DrainInterface::kDone);
  // The count is of calls still using the device. Stop gets the blocked wait to return and the
  // count down to 0 before it closes, so that no call is left on a closed device.
  EXPECT_TRUE(logs.Contains("CloseCompress: wait using count = 1", android::base::INFO));
  EXPECT_TRUE(logs.Contains("CloseCompress: wait done using count = 0", android::base::INFO));
  EXPECT_FALSE(Device().IsOpen());
}

TEST_F(OffloadDriverOperationsTest, EndOfStreamWaitEndsOnPause) {
  auto driver = Mp3Driver();
  EXPECT_EQ(driver->WaitForEndOfStream(), DrainInterface::kFailed);
  ASSERT_TRUE(driver->Start());
  EXPECT_EQ(driver->WaitForEndOfStream(), DrainInterface::kDone);  // not started
  ASSERT_EQ(driver->Write(data_.data(), 100), 100);
  // Nothing here waits for the blocking point, so Pause may run before or after the call begins;
  // kPaused is expected in either order.
  auto wait = std::async(std::launch::async, [&] { return driver->WaitForEndOfStream(); });
  EXPECT_TRUE(driver->Pause());
  EXPECT_EQ(wait.get(), DrainInterface::kPaused);
  EXPECT_TRUE(driver->Resume());
  EXPECT_EQ(driver->WaitForEndOfStream(), DrainInterface::kDone);  // bounded wait
}

TEST_F(OffloadDriverOperationsTest, PlaybackRateAndItsFallback) {
  platform::testing::LogCapture logs;
  auto driver = Mp3Driver();
  EXPECT_TRUE(driver->IsSettingPlaybackRateSupported());
  AudioPlaybackRate rate{1.5f, 1.0f, AudioPlaybackRate::TimestretchMode::VOICE,
                         AudioPlaybackRate::TimestretchFallbackMode::FAIL};
  EXPECT_TRUE(driver->SetPlaybackRate(rate));
  // Speed and pitch travel as the bits of their floats, 0x3FC00000 for 1.5 and 0x3F800000 for 1.0,
  // followed by the enum values of VOICE (1) and FAIL (2).
  EXPECT_EQ(card_->Control("Compress Offload Playback Rate").Values(),
            (std::vector<int64_t>{0x3FC00000, 0x3F800000, 1, 2}));
  // For the same refused write, FAIL hands the error to the caller, while MUTE reports success and
  // leaves only a log line.
  card_->Control("Compress Offload Playback Rate").FailWrites(true);
  EXPECT_FALSE(driver->SetPlaybackRate(rate));
  rate.fallbackMode = AudioPlaybackRate::TimestretchFallbackMode::MUTE;
  EXPECT_TRUE(driver->SetPlaybackRate(rate));
  EXPECT_TRUE(logs.Contains("failed to set playback rate, the stream might be muted"));
  ASSERT_TRUE(driver->Start());  // a refused rate does not stop the open
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
