/*
 * Exercises the driver for shared-memory PCM streams on simulated devices, 9 for capture and 0 for
 * playback. CreateSharedBuffer opens the device and hands out the buffer's fd, so it has to
 * succeed before Start, Stop or a position query can. Positions build on a frame count that is
 * carried over a stop, rounded up to whole buffers; playback takes the latency off it. Manual
 * pacing lets the position tests move that count by exact amounts.
 */
#include "audio/hal/aidl/audio/stream/mmap/mmap_pcm_driver_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/hal/aidl/audio/stream/tests/test_card.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/dmabufheap/dmabufheap_testing.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using platform::sim::Pacing;

class MmapPcmDriverOperationsTest : public testing::UktCardTest {
 protected:
  // Heap settings are global to the process, so a heap that one test made unavailable must be
  // restored before the next.
  void TearDown() override {
    platform::dmabufheap::ResetHeaps();
    UktCardTest::TearDown();
  }
};

TEST_F(MmapPcmDriverOperationsTest, SharedBufferComesFromTheHeap) {
  MmapPcmDriverOperations capture(0, false);
  capture.SetChannelCount(1);
  // One channel gives 240 periods of 48 frames, 11520 in all; the default capture setup in the
  // position test has 5760.
  EXPECT_EQ(capture.config().period_count, 240u);
  EXPECT_EQ(capture.GetFrameSize(), 4);
  EXPECT_EQ(capture.GetBulkSize(), 48);
  auto buffer = capture.CreateSharedBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(card_->Pcm(9, false).open_config()->period_count, 240u);
  EXPECT_TRUE(card_->Pcm(9, false).open_config()->mmap);
  EXPECT_EQ(buffer->flags, 1);
  EXPECT_EQ(buffer->buffer_size, 48 * 240 * 4);
  EXPECT_EQ(buffer->burst_size, 48);
  EXPECT_EQ(platform::dmabufheap::AllocCount("aaudio_capture_heap"), 1);
  ASSERT_GE(buffer->fd, 0);
  close(buffer->fd);
  EXPECT_FALSE(capture.CreateSharedBuffer());  // already open
}

TEST_F(MmapPcmDriverOperationsTest, FailedHeapSharesThePcmBuffer) {
  platform::dmabufheap::SetHeapAvailable("aaudio_playback_heap", false);
  MmapPcmDriverOperations playback(0, true);
  auto buffer = playback.CreateSharedBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->flags, 0);
  EXPECT_EQ(buffer->buffer_size, 48 * 40 * 8);
  // The returned fd may be a duplicate with another number, so inodes are compared to prove that
  // both refer to the same buffer.
  struct stat shared {}, device {};
  ASSERT_EQ(fstat(buffer->fd, &shared), 0);
  ASSERT_EQ(fstat(card_->Pcm(0, true).MmapFd(), &device), 0);
  EXPECT_EQ(shared.st_ino, device.st_ino);
  close(buffer->fd);
}

TEST_F(MmapPcmDriverOperationsTest, OperationsBeforeOpenFail) {
  platform::testing::LogCapture logs;
  MmapPcmDriverOperations capture(0, false);
  EXPECT_FALSE(capture.Start());
  EXPECT_FALSE(capture.Stop());
  EXPECT_TRUE(logs.Contains("mmap stream is not opened", android::base::ERROR));
  int64_t frames = 0, time_ns = 0;
  EXPECT_FALSE(capture.GetHardwarePosition(frames, time_ns));
  card_->Pcm(9, false).FailNext(platform::sim::PcmDevice::Op::kOpen, EBUSY);
  EXPECT_FALSE(capture.CreateSharedBuffer());
  EXPECT_TRUE(logs.Contains("CreateSharedBuffer: open pcm failed"));
}

TEST_F(MmapPcmDriverOperationsTest, PositionIsRoundedUpToWholeBuffersAcrossStop) {
  card_->Pcm(9, false).SetPacing(Pacing::kManual);
  MmapPcmDriverOperations capture(0, false);  // 5760-frame buffer
  ASSERT_TRUE(capture.CreateSharedBuffer());
  ASSERT_TRUE(capture.Start());
  card_->Pcm(9, false).Advance(1000);
  int64_t frames = 0, time_ns = 0;
  ASSERT_TRUE(capture.GetHardwarePosition(frames, time_ns));
  EXPECT_EQ(frames, 1000);
  ASSERT_TRUE(capture.Stop());
  ASSERT_TRUE(capture.GetHardwarePosition(frames, time_ns));
  // Stopping at 1000 rounds the count up to one whole buffer, and the restarted device counts on
  // from there: 5760 + 200 = 5960.
  EXPECT_EQ(frames, 5760);
  EXPECT_GT(time_ns, 0);
  ASSERT_TRUE(capture.Start());
  card_->Pcm(9, false).Advance(200);
  ASSERT_TRUE(capture.GetHardwarePosition(frames, time_ns));
  EXPECT_EQ(frames, 5960);
}

TEST_F(MmapPcmDriverOperationsTest, PlaybackPositionSubtractsLatency) {
  card_->Pcm(0, true).SetPacing(Pacing::kManual);
  MmapPcmDriverOperations playback(0, true);
  ASSERT_TRUE(playback.CreateSharedBuffer());
  ASSERT_TRUE(playback.Start());
  card_->Pcm(0, true).Advance(500);
  playback.SetLatency(5);
  int64_t frames = 0, time_ns = 0;
  ASSERT_TRUE(playback.GetPosition(frames, time_ns));
  // 5 ms at 48 kHz is 240 frames, and 500 - 240 = 260.
  EXPECT_EQ(frames, 260);
}

// Standby, pause and restart of a playback stream with a latency: the
// reported position never goes back, before the stop, at it and after the
// restart (the stop moves on to the next whole buffer of 1920 frames).
TEST_F(MmapPcmDriverOperationsTest, PlaybackPositionNeverGoesBackAcrossStopAndRestart) {
  card_->Pcm(0, true).SetPacing(Pacing::kManual);
  MmapPcmDriverOperations playback(0, true);
  ASSERT_TRUE(playback.CreateSharedBuffer());
  playback.SetLatency(10);  // 480 frames
  int64_t last = 0;
  // Checks each reading against the one before as well as the expected value; `last` is kept
  // across calls, so their order matters.
  auto position = [&](int64_t expected) {
    int64_t frames = 0, time_ns = 0;
    ASSERT_TRUE(playback.GetPosition(frames, time_ns));
    EXPECT_GE(frames, last);
    EXPECT_EQ(frames, expected);
    last = frames;
  };
  ASSERT_TRUE(playback.Start());
  card_->Pcm(0, true).Advance(2410);
  position(1930);
  ASSERT_TRUE(playback.Stop());
  // 2410 frames reach into the second buffer, so the stop moves the count to 2 x 1920 = 3840.
  // Asking twice shows that the rounding is not applied again.
  position(3840 - 480);
  position(3840 - 480);
  ASSERT_TRUE(playback.Start());
  position(3840 - 480);
  card_->Pcm(0, true).Advance(100);
  position(3840 + 100 - 480);
  // A longer latency does not take the position back either.
  playback.SetLatency(20);
  // With 960 frames of latency the result would be 2980, below the 3460 already reported, so the
  // old value is held until the count catches up: 3980 after 1000 more frames.
  position(3840 + 100 - 480);
  card_->Pcm(0, true).Advance(1000);
  position(3840 + 1100 - 960);
}

// The periodic worker sets the latency while the command worker reads the
// position (a data race under ThreadSanitizer before it was atomic).
TEST_F(MmapPcmDriverOperationsTest, LatencyMayChangeWhilePositionsAreRead) {
  MmapPcmDriverOperations playback(0, true);
  ASSERT_TRUE(playback.CreateSharedBuffer());
  ASSERT_TRUE(playback.Start());
  std::atomic<bool> done = false;
  std::thread periodic([&] {
    for (int ms = 0; !done; ms = (ms + 1) % 50) playback.SetLatency(ms);
  });
  // The loop uses EXPECT, not ASSERT: returning here would destroy a thread that is still
  // joinable, which ends the process.
  for (int i = 0; i < 1000; ++i) {
    int64_t frames = 0, time_ns = 0;
    EXPECT_TRUE(playback.GetHardwarePosition(frames, time_ns));
    playback.ToYaml();
  }
  done = true;
  periodic.join();
}

TEST_F(MmapPcmDriverOperationsTest, CaptureGainGoesToTheMixerInDecibels) {
  utils::mixer::TinyalsaMixer mixer;
  ASSERT_TRUE(mixer.Open(0));
  MmapPcmDriverOperations capture(0, false);
  EXPECT_FALSE(capture.SetVolume({0.5f}));  // no mixer yet
  capture.set_mixer(&mixer);
  EXPECT_FALSE(capture.SetVolume({}));
  struct Case {
    float gain;
    int64_t db;
  };
  // Gains become 20 * log10(gain) in whole decibels: 0.5 is -6.02, sent as -6. Zero and NaN give
  // the floor of -300, and a gain above 1 is held at 0.
  for (const Case& c : {Case{0.5f, -6}, Case{0.0f, -300}, Case{0.1f, -20},
                       Case{std::numeric_limits<float>::quiet_NaN(), -300}, Case{2.0f, 0}}) {
    SCOPED_TRACE(c.gain);
    // No case expects -1, so a skipped write cannot pass on a value left by an earlier case.
    card_->Control("Mmap Record Gain").Set(-1);
    EXPECT_TRUE(capture.SetVolume({c.gain, 0.1f}));
    EXPECT_EQ(card_->Control("Mmap Record Gain").Value(), c.db);
  }
  // The gain is kept as requested, not as limited for the mixer, and the second one is ignored.
  EXPECT_EQ(capture.GetVolume(), std::vector<float>{2.0f});

  MmapPcmDriverOperations playback(0, true);
  playback.set_mixer(&mixer);
  EXPECT_FALSE(playback.SetVolume({0.5f}));
  EXPECT_TRUE(playback.GetVolume().empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
