/*
 * Drives the tinyalsa mixer and PCM calls against a simulated card built from an XML description,
 * and checks both what the API returns and what the card itself holds. Each test gets a newly
 * installed card 0. Tests queue data, move the hardware or inject a failure through the card
 * object and observe the effect through the C API, or write through the API and inspect the card.
 * Where exact positions matter, pacing is manual and the test advances the hardware itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"
#include "tinyalsa/asoundlib.h"

namespace {

using platform::sim::Pacing;
using platform::sim::SoundCard;
using platform::sim::SoundCards;

// The tests depend on these limits: device 2 only plays and device 3 only captures, rates on
// device 2 end at 48000, and there are exactly four controls.
constexpr char kCard[] = R"(<sound_card number="0" name="zorbel,ukt-snd-card">
  <pcm device="2" direction="playback" formats="S16_LE S24_3LE" channels="1-2" rates="8000-48000" periods="2-8"/>
  <pcm device="3" direction="capture" formats="S16_LE" channels="1-2"/>
  <control name="USB Mode" type="enum" value="Off"><enum>Off</enum><enum>On</enum></control>
  <control name="Mmap Record Gain" type="int" min="-300" max="0"/>
  <control name="Gains" type="int" count="2" min="0" max="100"/>
  <control name="A2DP Encoder Parameters" type="byte" count="18"/>
</sound_card>)";

class TinyalsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A description that fails to install stops the test here with the parser's message, before a
    // null card is used.
    card_ = SoundCards::Install(kCard, &error);
    ASSERT_NE(card_, nullptr) << error;
  }
  // Keeps changes made by one test, such as an added control, from reaching the next.
  void TearDown() override { SoundCards::Reset(); }

  // Built before SetUp installs the card and destroyed after TearDown, so it spans the card's
  // whole use.
  platform::testing::TempRoot root_;
  std::shared_ptr<SoundCard> card_;
};

// At 48000 Hz the default period of 480 frames lasts 10 ms and the buffer of 4 periods holds 1920
// frames. The thresholds stay zero, which leaves pcm_open to fill them in.
pcm_config Config(unsigned channels = 2, unsigned period = 480, unsigned count = 4) {
  pcm_config config = {};
  config.channels = channels;
  config.rate = 48000;
  config.period_size = period;
  config.period_count = count;
  config.format = PCM_FORMAT_S16_LE;
  return config;
}

TEST_F(TinyalsaTest, MixerReadsAndWritesTheCardsControls) {
  mixer* m = mixer_open(0);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(mixer_get_name(m), "zorbel,ukt-snd-card");
  EXPECT_EQ(mixer_get_num_ctls(m), 4u);

  mixer_ctl* mode = mixer_get_ctl_by_name(m, "USB Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mixer_ctl_get_type(mode), MIXER_CTL_TYPE_ENUM);
  EXPECT_EQ(mixer_ctl_get_num_enums(mode), 2u);
  EXPECT_STREQ(mixer_ctl_get_enum_string(mode, 1), "On");
  EXPECT_EQ(mixer_ctl_set_enum_by_string(mode, "On"), 0);
  // The card must still read "On" afterwards, so a refused name may not disturb the current value.
  EXPECT_NE(mixer_ctl_set_enum_by_string(mode, "Sideways"), 0);
  EXPECT_EQ(card_->Control("USB Mode").Text(), "On");

  mixer_ctl* gain = mixer_get_ctl_by_name(m, "Mmap Record Gain");
  EXPECT_EQ(mixer_ctl_get_range_min(gain), -300);
  EXPECT_EQ(mixer_ctl_get_range_max(gain), 0);
  EXPECT_EQ(mixer_ctl_set_value(gain, 0, -6), 0);
  // 5 lies above the maximum of 0, and the next line addresses a second value that this control
  // does not have. The reads that follow expect -6, so neither attempt may change anything.
  EXPECT_LT(mixer_ctl_set_value(gain, 0, 5), 0);
  EXPECT_LT(mixer_ctl_set_value(gain, 1, -6), 0);
  EXPECT_EQ(mixer_ctl_get_value(gain, 0), -6);
  EXPECT_EQ(card_->Control("Mmap Record Gain").Value(), -6);

  int gains[2] = {10, 20};
  EXPECT_EQ(mixer_ctl_set_array(mixer_get_ctl_by_name(m, "Gains"), gains, 2), 0);
  EXPECT_EQ(card_->Control("Gains").Values(), (std::vector<int64_t>{10, 20}));
  // Asking for three values from a control of two has to fail rather than fill part of the array.
  int three[3] = {};
  EXPECT_LT(mixer_ctl_get_array(mixer_get_ctl_by_name(m, "Gains"), three, 3), 0);

  mixer_ctl* params = mixer_get_ctl_by_name(m, "A2DP Encoder Parameters");
  EXPECT_EQ(mixer_ctl_get_num_values(params), 18u);
  uint8_t bytes[18];
  // Gives every byte a different value, so misplaced bytes show up. The last is 17 * 3 = 51,
  // checked on the card below.
  for (int i = 0; i < 18; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(mixer_ctl_set_array(params, bytes, sizeof(bytes)), 0);
  uint8_t back[18] = {};
  EXPECT_EQ(mixer_ctl_get_array(params, back, sizeof(back)), 0);
  EXPECT_EQ(memcmp(bytes, back, sizeof(bytes)), 0);
  EXPECT_EQ(card_->Control("A2DP Encoder Parameters").Bytes()[17], 51);
  mixer_close(m);
}

TEST_F(TinyalsaTest, NewControlsAppearAfterAddNewCtls) {
  mixer* m = mixer_open(0);
  ASSERT_NE(m, nullptr);
  platform::sim::MixerControl::Description status;
  status.name = "CAL_SET_STATUS";
  status.max = 10;
  ASSERT_TRUE(card_->AddControl(status));
  // An open mixer does not see a control added to the card later until mixer_add_new_ctls runs;
  // the count then goes from 4 to 5.
  EXPECT_EQ(mixer_get_ctl_by_name(m, "CAL_SET_STATUS"), nullptr);
  EXPECT_EQ(mixer_add_new_ctls(m), 0);
  ASSERT_NE(mixer_get_ctl_by_name(m, "CAL_SET_STATUS"), nullptr);
  EXPECT_EQ(mixer_get_num_ctls(m), 5u);
  mixer_close(m);
}

TEST_F(TinyalsaTest, MissingCardsAndDevices) {
  EXPECT_EQ(mixer_open(5), nullptr);
  pcm_config config = Config();
  // The card exists but has no device 9. The handle still comes back, and its message names the
  // node, with "p" for playback.
  pcm* p = pcm_open(0, 9, PCM_OUT, &config);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(pcm_is_ready(p));
  EXPECT_NE(std::string(pcm_get_error(p)).find("/dev/snd/pcmC0D9p"), std::string::npos);
  // Refused because the handle never became ready; the data is not looked at.
  EXPECT_LT(pcm_writei(p, "x", 1), 0);
  pcm_close(p);

  // This time the device is found but rejects the configuration, which gives the other kind of
  // message.
  config.rate = 96000;  // outside the device's range
  p = pcm_open(0, 2, PCM_OUT, &config);
  EXPECT_FALSE(pcm_is_ready(p));
  EXPECT_NE(std::string(pcm_get_error(p)).find("hw params"), std::string::npos);
  pcm_close(p);
}

TEST_F(TinyalsaTest, PlaybackWriteLandsInTheCardsRecord) {
  pcm_config config = Config();
  pcm* p = pcm_open(0, 2, PCM_OUT | PCM_MONOTONIC, &config);
  ASSERT_TRUE(pcm_is_ready(p)) << pcm_get_error(p);
  ASSERT_EQ(pcm_prepare(p), 0);
  ASSERT_EQ(pcm_start(p), 0);
  // 480 stereo frames are 960 samples, or 1920 bytes at 4 bytes per frame.
  std::vector<int16_t> frames(2 * 480);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i);
  EXPECT_EQ(pcm_writei(p, frames.data(), 480), 480);
  // 40 bytes are 10 frames, so the record holds 480 + 10 = 490 frames. Success is 0 here, not a
  // frame count as in the line above.
  EXPECT_EQ(pcm_write(p, frames.data(), 4 * 10), 0);
  std::vector<uint8_t> recorded = card_->Pcm(2, true).Recorded();
  ASSERT_EQ(recorded.size(), 4u * 490);
  EXPECT_EQ(memcmp(recorded.data(), frames.data(), 4 * 480), 0);
  EXPECT_EQ(pcm_frames_to_bytes(p, 480), 1920u);
  EXPECT_EQ(pcm_format_to_bits(PCM_FORMAT_S24_3LE), 24u);
  pcm_close(p);
  // Asked of the card because the handle no longer exists.
  EXPECT_FALSE(card_->Pcm(2, true).IsOpen());
}

TEST_F(TinyalsaTest, TimestampReportsQueuedFrames) {
  // Set before any frame is written, so that only Advance moves the hardware and the numbers below
  // are exact.
  card_->Pcm(2, true).SetPacing(Pacing::kManual);
  pcm_config config = Config(1, 480, 4);
  pcm* p = pcm_open(0, 2, PCM_OUT | PCM_MONOTONIC, &config);
  ASSERT_TRUE(pcm_is_ready(p));
  std::vector<int16_t> frames(960);
  ASSERT_EQ(pcm_writei(p, frames.data(), 960), 960);
  card_->Pcm(2, true).Advance(500);
  unsigned avail = 0;
  timespec ts{};
  ASSERT_EQ(pcm_get_htimestamp(p, &avail, &ts), 0);
  // Of 960 frames written, 500 have been played and 460 are still queued, which leaves 1920 - 460
  // = 1460 free.
  EXPECT_EQ(avail, 1920u - 460u);
  EXPECT_EQ(pcm_get_delay(p), 460);
  EXPECT_TRUE(ts.tv_sec != 0 || ts.tv_nsec != 0);
  pcm_close(p);
}

TEST_F(TinyalsaTest, CaptureReadsQueuedData) {
  // Four little-endian 16-bit mono samples: 1, 2, 3 and 4.
  card_->Pcm(3, false).QueueCapture({1, 0, 2, 0, 3, 0, 4, 0});
  pcm_config config = Config(1, 2, 4);
  pcm* p = pcm_open(0, 3, PCM_IN | PCM_MONOTONIC, &config);
  ASSERT_TRUE(pcm_is_ready(p));
  // Prefilled with 9 so that a zero after the fourth sample must have been written by the read.
  int16_t out[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(pcm_readi(p, out, 6), 6);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[3], 4);
  EXPECT_EQ(out[4], 0);  // silence once the queue is empty
  // The error is given as a positive errno and comes back negated from the read, with its text
  // recorded in the handle.
  card_->Pcm(3, false).FailNext(platform::sim::PcmDevice::Op::kRead, EIO);
  EXPECT_EQ(pcm_readi(p, out, 2), -EIO);
  EXPECT_NE(std::string(pcm_get_error(p)).find("Input/output error"), std::string::npos);
  pcm_close(p);
}

TEST_F(TinyalsaTest, MmapCaptureFillsTheSharedBufferAsTheHardwareMoves) {
  auto& device = card_->Pcm(3, false);
  device.SetPacing(Pacing::kManual);
  device.QueueCapture({5, 0, 6, 0, 7, 0});
  pcm_config config = Config(1, 48, 4);
  // Without PCM_MMAP the begin, commit and hardware pointer calls below would return -EBADFD.
  pcm* p = pcm_open(0, 3, PCM_IN | PCM_MMAP | PCM_NOIRQ | PCM_MONOTONIC, &config);
  ASSERT_TRUE(pcm_is_ready(p)) << pcm_get_error(p);
  EXPECT_GE(pcm_get_file_descriptor(p), 0);
  ASSERT_EQ(pcm_start(p), 0);
  // Three frames of capture move the queued samples 5, 6 and 7 into the shared buffer.
  device.Advance(3);
  unsigned hw = 0;
  timespec ts{};
  ASSERT_EQ(pcm_mmap_get_hw_ptr(p, &hw, &ts), 0);
  EXPECT_EQ(hw, 3u);
  void* area = nullptr;
  unsigned offset = 0, frames = 3;
  ASSERT_EQ(pcm_mmap_begin(p, &area, &offset, &frames), 0);
  ASSERT_EQ(frames, 3u);
  // Indexes from the start of the area without adding the offset, which relies on nothing having
  // been committed yet.
  EXPECT_EQ(static_cast<int16_t*>(area)[2], 7);
  EXPECT_EQ(pcm_mmap_commit(p, offset, frames), 3);
  // The hardware pointer restarts after a stop.
  ASSERT_EQ(pcm_stop(p), 0);
  ASSERT_EQ(pcm_start(p), 0);
  ASSERT_EQ(pcm_mmap_get_hw_ptr(p, &hw, &ts), 0);
  EXPECT_EQ(hw, 0u);
  pcm_close(p);
}

TEST_F(TinyalsaTest, ParamsDescribeTheDevice) {
  pcm_params* params = pcm_params_get(0, 2, PCM_OUT);
  ASSERT_NE(params, nullptr);
  const pcm_mask* mask = pcm_params_get_mask(params, PCM_PARAM_FORMAT);
  ASSERT_NE(mask, nullptr);
  EXPECT_TRUE(mask->bits[0] & (1u << 2));  // S16_LE
  EXPECT_TRUE(mask->bits[1] & (1u << 0));  // S24_3LE, index 32
  EXPECT_FALSE(mask->bits[0] & (1u << 10));
  EXPECT_EQ(pcm_params_get_min(params, PCM_PARAM_CHANNELS), 1u);
  EXPECT_EQ(pcm_params_get_max(params, PCM_PARAM_RATE), 48000u);
  EXPECT_EQ(pcm_params_get_min(params, PCM_PARAM_PERIODS), 2u);
  pcm_params_free(params);
  // Device 3 exists for capture only, so a playback query must find nothing.
  EXPECT_EQ(pcm_params_get(0, 3, PCM_OUT), nullptr);
}

}  // namespace
