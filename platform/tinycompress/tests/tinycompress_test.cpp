/*
 * Drives the tinycompress C API against a simulated sound card and checks both what the calls
 * return and what the simulated device recorded. The fixture installs a card with one compress
 * device; each test opens a stream on it with Open() and steers the other side (pacing, held
 * calls, injected failures) through Device(). Calls that are meant to block run on a std::async
 * thread while the test thread waits for the device to report them blocked, which fixes the order
 * of the two threads without sleeps.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <tinycompress/tinycompress.h>

#include <future>
#include <string>
#include <vector>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

using platform::sim::CompressDevice;
using platform::sim::Pacing;
using Blocking = CompressDevice::Blocking;

constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <compress device="6"/>
</sound_card>)";
// Limits only the wait for a helper thread to become blocked. The future from std::async still
// joins its thread when an assertion leaves the test early.
constexpr auto kBlockTimeout = std::chrono::seconds(5);

class TinycompressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    card_ = platform::sim::SoundCards::Install(kCard, &error);
    ASSERT_NE(card_, nullptr) << error;
    codec_.id = SND_AUDIOCODEC_MP3;
    codec_.ch_in = codec_.ch_out = 2;
    codec_.sample_rate = 48000;
    codec_.reserved[0] = 7;
    // Four fragments of 1024 bytes give the 4096-byte buffer the tests count on. The config points
    // at codec_, so both live in the fixture.
    config_ = {1024, 4, &codec_};
  }
  void TearDown() override {
    // A test that closes the stream itself has to null compress_, or it would be closed twice
    // here.
    if (compress_ != nullptr) compress_close(compress_);
    platform::sim::SoundCards::Reset();
  }
  CompressDevice& Device() { return card_->Compress(6); }
  void Open() {
    compress_ = compress_open(0, 6, COMPRESS_IN, &config_);
    ASSERT_TRUE(is_compress_ready(compress_)) << compress_get_error(compress_);
  }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  snd_codec codec_ = {};
  compr_config config_ = {};
  compress* compress_ = nullptr;
};

TEST_F(TinycompressTest, OpenHandsTheCodecToTheDevice) {
  EXPECT_TRUE(platform::PathExists("/dev/snd/comprC0D6"));
  // The card declares only device 6, so this open fails. The returned object still carries an
  // error text and is closed like a ready one.
  compress* missing = compress_open(0, 7, COMPRESS_IN, &config_);
  EXPECT_FALSE(is_compress_ready(missing));
  EXPECT_NE(std::string(compress_get_error(missing)).find("comprC0D7"), std::string::npos);
  compress_close(missing);
  Open();
  auto config = Device().open_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->codec_id, SND_AUDIOCODEC_MP3);
  EXPECT_EQ(config->buffer_bytes(), 4096u);
  EXPECT_EQ(config->reserved[0], 7u);
  compress* second = compress_open(0, 6, COMPRESS_IN, &config_);
  EXPECT_FALSE(is_compress_ready(second));  // busy
  compress_close(second);
  EXPECT_TRUE(Device().IsOpen());
}

TEST_F(TinycompressTest, WritesFillTheBufferUntilTheStreamRuns) {
  Open();
  compress_nonblock(compress_, 1);
  std::vector<uint8_t> data(5000, 0xAB);
  // Non-blocking, the write takes what fits, 4096 of 5000 bytes, and returns that count instead of
  // waiting for room.
  EXPECT_EQ(compress_write(compress_, data.data(), 5000), 4096);
  unsigned int avail = 1;
  timespec ts{};
  EXPECT_EQ(compress_get_hpointer(compress_, &avail, &ts), 0);
  EXPECT_EQ(avail, 0u);
  ASSERT_EQ(compress_start(compress_), 0);
  EXPECT_TRUE(is_compress_running(compress_));
  EXPECT_EQ(compress_get_hpointer(compress_, &avail, &ts), 0);
  // Once started, the device has consumed the whole buffer, so all 4096 bytes are free again.
  EXPECT_EQ(avail, 4096u);
  EXPECT_EQ(Device().Written().size(), 4096u);
  // At 48000 Hz, 96000 frames are exactly the 2 seconds expected in ts below.
  Device().SetRenderedFrames(96000);
  unsigned long samples = 0;
  unsigned int rate = 0;
  EXPECT_EQ(compress_get_tstamp(compress_, &samples, &rate), 0);
  EXPECT_EQ(samples, 96000u);
  EXPECT_EQ(rate, 48000u);
  EXPECT_EQ(compress_get_hpointer(compress_, &avail, &ts), 0);
  EXPECT_EQ(ts.tv_sec, 2);
}

TEST_F(TinycompressTest, WaitBlocksUntilRoomOrTimeOut) {
  Open();
  // With manual pacing a started stream consumes nothing by itself, so the buffer stays full and
  // the first wait times out. Consuming one 1024-byte fragment later ends the unlimited wait.
  Device().SetPacing(Pacing::kManual);
  std::vector<uint8_t> data(4096);
  ASSERT_EQ(compress_write(compress_, data.data(), 4096), 4096);
  ASSERT_EQ(compress_start(compress_), 0);
  EXPECT_EQ(compress_wait(compress_, 10), -ETIME);
  auto wait = std::async(std::launch::async, [this] { return compress_wait(compress_, -1); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kWait, kBlockTimeout));
  Device().Consume(1024);
  EXPECT_EQ(wait.get(), 0);
}

TEST_F(TinycompressTest, HeldCallsReturnOnCueOrWhenStopped) {
  Open();
  std::vector<uint8_t> data(100);
  ASSERT_EQ(compress_write(compress_, data.data(), 100), 100);
  ASSERT_EQ(compress_start(compress_), 0);
  Device().Hold(Blocking::kPartialDrain, true);
  Device().Hold(Blocking::kDrain, true);
  // ALSA accepts a partial drain only after the next track has been signalled.
  ASSERT_EQ(compress_next_track(compress_), 0);
  auto partial = std::async(std::launch::async, [this] { return compress_partial_drain(compress_); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kPartialDrain, kBlockTimeout));
  EXPECT_EQ(compress_pause(compress_), 0);  // other calls go on meanwhile
  EXPECT_TRUE(Device().IsPaused());
  // The value given to Release() becomes the result of the held call.
  EXPECT_TRUE(Device().Release(Blocking::kPartialDrain, -EINTR));
  EXPECT_EQ(partial.get(), -EINTR);
  EXPECT_FALSE(Device().Release(Blocking::kPartialDrain));  // nothing blocked
  EXPECT_EQ(compress_resume(compress_), 0);

  auto drain = std::async(std::launch::async, [this] { return compress_drain(compress_); });
  ASSERT_TRUE(Device().WaitUntilBlocked(Blocking::kDrain, kBlockTimeout));
  // Stopping ends the held drain with -EPIPE, the same result a drain gets on a stream that is not
  // running.
  EXPECT_EQ(compress_stop(compress_), 0);
  EXPECT_EQ(drain.get(), -EPIPE);
  EXPECT_EQ(Device().NextTrackCount(), 1);
  EXPECT_EQ(compress_drain(compress_), -EPIPE);  // not running
}

TEST_F(TinycompressTest, GaplessMetadataAndInjectedFailures) {
  Open();
  compr_gapless_mdata mdata = {576, 1024};
  EXPECT_EQ(compress_set_gapless_metadata(compress_, &mdata), 0);
  Device().FailNext(CompressDevice::Op::kMetadata, EIO);
  EXPECT_EQ(compress_set_gapless_metadata(compress_, &mdata), -EIO);
  EXPECT_NE(std::string(compress_get_error(compress_)).find("metadata"), std::string::npos);
  // Only the first call's metadata is there: the injected failure left no record.
  EXPECT_EQ(Device().Metadata(), (std::vector<CompressDevice::GaplessMetadata>{{576, 1024}}));
  Device().FailNext(CompressDevice::Op::kStart, EIO);
  EXPECT_EQ(compress_start(compress_), -EIO);
  EXPECT_EQ(compress_pause(compress_), -EPERM);  // not running
  compress_close(compress_);
  compress_ = nullptr;
  EXPECT_FALSE(Device().IsOpen());
}

}  // namespace
