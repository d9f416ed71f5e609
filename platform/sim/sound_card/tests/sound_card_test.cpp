/*
 * Exercises simulated sound cards built from XML: mixer controls, PCM playback and capture,
 * forwarding between cards, pacing, WAV saving and parse errors. The fixture makes a temporary
 * root and installs one card from kCard; its tests reach PCMs by device number and direction, and
 * controls by name. Installed cards are held in state shared behind SoundCards, so tests that
 * install or load cards end with Reset(). Tests that depend on pacing choose it before Open, then
 * move frames and compare the recorded bytes or the hardware position with the amounts expected.
 */
#include "platform/sim/sound_card/sound_card.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/sim/sound_card/usb_audio_card.h"
#include "platform/paths/testing/temp_root.h"

namespace platform::sim {
namespace {

// The limits here decide the results below: PCM 2 takes S16_LE at 48000 Hz with one or two
// channels, and the gain accepts -300 to 0. An enum's value is given by its text, and a byte value
// may list fewer bytes than its count.
constexpr char kCard[] = R"(<sound_card number="1" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="2" direction="playback" formats="S16_LE" channels="1-2" rates="48000-48000"/>
  <pcm device="3" direction="capture" formats="S16_LE" channels="1-2" tone_hz="1000"/>
  <control name="USB Mode" type="enum" value="On"><enum>Off</enum><enum>On</enum></control>
  <control name="Mmap Record Gain" type="int" min="-300" max="0" value="-6"/>
  <control name="Speaker Switch" type="bool" count="2" value="1 0"/>
  <control name="A2DP Encoder Parameters" type="byte" count="4" value="1,2"/>
  <proc name="ukt_audio_state">1</proc>
</sound_card>)";

// Copies samples in host byte order, two bytes each, so the result can be compared directly with
// what a PCM recorded. For stereo, the caller lists samples interleaved: {1, -1, 2, -2} is two
// frames in eight bytes.
std::vector<uint8_t> Frames16(std::initializer_list<int16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

class SoundCardTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so tests can use card_
  // without checking it for null.
  void SetUp() override {
    std::string error;
    card_ = SoundCards::Install(kCard, &error);
    ASSERT_NE(card_, nullptr) << error;
  }
  void TearDown() override { SoundCards::Reset(); }

  // Declared before card_, so the root exists before SetUp installs the card and is destroyed
  // after card_ is released.
  platform::testing::TempRoot root_;
  std::shared_ptr<SoundCard> card_;
};

TEST_F(SoundCardTest, ControlsStartWithDescribedValues) {
  EXPECT_EQ(card_->Control("USB Mode").Text(), "On");
  EXPECT_EQ(card_->Control("Mmap Record Gain").Value(), -6);
  EXPECT_EQ(card_->Control("Speaker Switch").Values(), (std::vector<int64_t>{1, 0}));
  // Two of the four bytes are described; the others start at zero.
  EXPECT_EQ(card_->Control("A2DP Encoder Parameters").Bytes(), (std::vector<uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ(card_->FindControl("Nope"), nullptr);
}

TEST_F(SoundCardTest, WritesOutsideTheRangeAreRefused) {
  MixerControl& gain = card_->Control("Mmap Record Gain");
  // 1 and -301 lie one step outside -300..0, while -300 itself must be accepted.
  EXPECT_FALSE(gain.Set(1));
  EXPECT_FALSE(gain.Set(-301));
  EXPECT_TRUE(gain.Set(-300));
  EXPECT_FALSE(card_->Control("USB Mode").SetText("Maybe"));
  EXPECT_FALSE(card_->Control("Speaker Switch").Set(1, 2));
  gain.FailWrites(true);
  EXPECT_FALSE(gain.Set(-1));
  // The injected failure leaves the last accepted value in place, and refused writes are not
  // counted: of the four attempts on this control, just the one to -300 adds to WriteCount().
  EXPECT_EQ(gain.Value(), -300);
  EXPECT_EQ(gain.WriteCount(), 1);
}

TEST_F(SoundCardTest, InstallWritesProcAndDeviceFiles) {
  std::string text;
  ASSERT_TRUE(ReadPathToString("/proc/asound/card1/ukt_audio_state", &text));
  EXPECT_EQ(text, "1");
  ASSERT_TRUE(ReadPathToString("/proc/asound/cards", &text));
  EXPECT_NE(text.find("zorbel,ukt-snd-card"), std::string::npos);
  EXPECT_TRUE(PathExists("/dev/snd/pcmC1D2p"));
  EXPECT_TRUE(PathExists("/dev/snd/pcmC1D3c"));

  EXPECT_TRUE(SoundCards::Remove(1));
  EXPECT_FALSE(PathExists("/proc/asound/card1"));
  EXPECT_FALSE(PathExists("/dev/snd/pcmC1D2p"));
  EXPECT_EQ(SoundCards::Get(1), nullptr);
}

TEST_F(SoundCardTest, CardsAreLoadedFromTheRootOnFirstUse) {
  // Drops the installed cards but leaves the description in the root, from which the next Get()
  // builds the card again.
  SoundCards::Reset();
  auto card = SoundCards::Get(1);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->mixer_name(), "zorbel,ukt-snd-card");
  // card_ still keeps the old object alive, so the new card cannot reuse its address and the
  // comparison proves that a fresh one was loaded.
  EXPECT_NE(card.get(), card_.get());
}

TEST_F(SoundCardTest, PlaybackRecordsWhatWasWrittenAndSavesWav) {
  PcmDevice& pcm = card_->Pcm(2, true);
  ASSERT_EQ(pcm.Open({.channels = 2, .rate = 48000, .period_size = 4, .period_count = 2}), 0);
  auto frames = Frames16({1, -1, 2, -2, 3, -3});
  // Write counts frames, not samples or bytes: six samples in two channels are 3 frames, or 12
  // bytes.
  EXPECT_EQ(pcm.Write(frames.data(), 3), 3);
  EXPECT_EQ(pcm.Recorded(), frames);
  EXPECT_EQ(pcm.RecordedFrames(), 3u);

  std::string wav_path = root_.HostPath("/data/out.wav");
  // The directory must exist before SaveWav, which is given the host path, as is the plain file
  // read that follows.
  root_.MakeDir("/data");
  ASSERT_TRUE(pcm.SaveWav(wav_path));
  std::string wav;
  ASSERT_TRUE(android::base::ReadFileToString(wav_path, &wav));
  // A WAV header with a 16-byte format chunk takes 44 bytes, so the file is 44 + 12 = 56 bytes and
  // the samples start at offset 44.
  ASSERT_EQ(wav.size(), 44u + frames.size());
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(memcmp(wav.data() + 44, frames.data(), frames.size()), 0);
}

// A USB accessory plugs as a second card with the kernel's USB files, and
// the DSP's path feeds its PCM, converted, only while that PCM runs.
TEST_F(SoundCardTest, UsbCardPlugsAndTakesForwardedFrames) {
  UsbAudioCard usb;
  usb.number = 2;
  // The text has a "Playback:" section and no "Capture:" one, so Xml() describes a playback PCM
  // alone.
  usb.stream = "Playback:\n  Interface 1\n    Format: S32_LE\n";
  usb.formats = "S16_LE S32_LE";
  std::string error;
  auto card = SoundCards::Install(usb.Xml(), &error);
  ASSERT_NE(card, nullptr) << error;
  std::string text;
  ASSERT_TRUE(ReadPathToString("/proc/asound/card2/usbid", &text));
  EXPECT_EQ(text, "18d1:5033\n");
  ASSERT_TRUE(ReadPathToString("/proc/asound/card2/usbbus", &text));
  EXPECT_EQ(text, "001/004\n");
  ASSERT_TRUE(ReadPathToString("/proc/asound/card2/stream0", &text));
  EXPECT_EQ(text, usb.stream);
  EXPECT_TRUE(PathExists("/dev/snd/pcmC2D0p"));
  EXPECT_EQ(card->FindPcm(0, false), nullptr);  // no capture section
  EXPECT_NE(card->FindControl("Sidetone Playback Switch"), nullptr);

  PcmDevice& dsp = card_->Pcm(2, true);
  const auto sink = card->SharedPcm(0, true);
  dsp.ForwardTo(sink);
  ASSERT_EQ(dsp.Open({.channels = 1, .rate = 48000, .period_size = 4, .period_count = 2}), 0);
  const int16_t samples[] = {16384, -16384};
  EXPECT_EQ(dsp.Write(samples, 2), 2);
  // Frames forwarded while the sink is not running are dropped, not queued. That is why the later
  // count is 2 and not 4.
  EXPECT_TRUE(sink->Recorded().empty());  // not running yet
  // The sink's layout differs from the source's on purpose: stereo 32-bit against mono 16-bit, so
  // forwarding has to convert both. Two channels are also the one count its default "2-2" range
  // allows.
  ASSERT_EQ(sink->Open({.channels = 2, .rate = 48000, .period_size = 4, .period_count = 2,
                        .format = SampleFormat::kS32Le}),
            0);
  ASSERT_EQ(sink->Start(), 0);
  EXPECT_EQ(dsp.Write(samples, 2), 2);
  // A 16-bit sample moves to the top of 32 bits, 16384 * 65536 = 1 << 30, and the mono sample is
  // repeated in both channels. Two frames of two 4-byte samples give the 16 bytes compared below.
  const std::vector<int32_t> expected = {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  ASSERT_EQ(sink->RecordedFrames(), 2u);
  EXPECT_EQ(memcmp(sink->Recorded().data(), expected.data(), 16), 0);
  // Clearing the target ends forwarding, yet the source goes on accepting writes.
  dsp.ForwardTo(nullptr);
  EXPECT_EQ(dsp.Write(samples, 2), 2);
  EXPECT_EQ(sink->RecordedFrames(), 2u);

  EXPECT_TRUE(SoundCards::Remove(2));
  EXPECT_FALSE(PathExists("/proc/asound/card2"));
  EXPECT_FALSE(PathExists("/dev/snd/pcmC2D0p"));
}

TEST_F(SoundCardTest, SavedWavKeepsTheLayoutAfterClose) {
  PcmDevice& pcm = card_->Pcm(2, true);
  ASSERT_EQ(pcm.Open({.channels = 1, .rate = 48000, .period_size = 4, .period_count = 2}), 0);
  auto frames = Frames16({1, -1, 2, -2, 3, -3});
  EXPECT_EQ(pcm.Write(frames.data(), 6), 6);
  // The WAV header must come from the configuration of the stream that made the recording, which
  // has to outlive Close().
  pcm.Close();

  root_.MakeDir("/data");
  std::string wav_path = root_.HostPath("/data/mono.wav");
  ASSERT_TRUE(pcm.SaveWav(wav_path));
  std::string wav;
  ASSERT_TRUE(android::base::ReadFileToString(wav_path, &wav));
  ASSERT_EQ(wav.size(), 44u + frames.size());
  // These header fields are little-endian, so for such small values the low byte is enough. One
  // channel of 16 bits gives 2 bytes per frame.
  EXPECT_EQ(wav[22], 1);   // channels
  EXPECT_EQ(wav[32], 2);   // bytes per frame
  EXPECT_EQ(wav[34], 16);  // bits per sample
}

TEST_F(SoundCardTest, OpenChecksConfigurationAndExclusiveUse) {
  PcmDevice& pcm = card_->Pcm(2, true);
  // One setting at a time breaks a limit of the description. The remaining defaults are
  // acceptable, as the plain Open({}) below shows.
  EXPECT_EQ(pcm.Open({.channels = 6}), -EINVAL);
  EXPECT_EQ(pcm.Open({.rate = 44100}), -EINVAL);
  EXPECT_EQ(pcm.Open({.format = SampleFormat::kS32Le}), -EINVAL);
  ASSERT_EQ(pcm.Open({}), 0);
  EXPECT_EQ(pcm.Open({}), -EBUSY);
  // Closed first, so that the next failure comes from the missing device and not from the stream
  // still being open.
  pcm.Close();
  pcm.SetAvailable(false);
  EXPECT_EQ(pcm.Open({}), -ENODEV);
}

// A zero rate or count would leave a stream that never moves (or divides by
// zero in real-time pacing): refused even when the ranges allow it.
TEST(SoundCardOpenTest, ZeroRateOrCountsAreRefused) {
  platform::testing::TempRoot root;
  std::string error;
  // The ranges start at 0, so a range check alone would let the zeros through and the refusal has
  // to come from a separate test.
  auto card = SoundCards::Install(
      R"(<sound_card number="0"><pcm device="0" direction="playback" channels="0-2"
          rates="0-48000" periods="0-4" period_sizes="0-960"/></sound_card>)",
      &error);
  ASSERT_NE(card, nullptr) << error;
  PcmDevice& pcm = card->Pcm(0, true);
  pcm.SetPacing(Pacing::kRealTime);
  const PcmDevice::OpenConfig cases[] = {
      {.channels = 0}, {.rate = 0}, {.period_size = 0}, {.period_count = 0}};
  for (const auto& config : cases) {
    SCOPED_TRACE(std::to_string(config.channels) + " ch, " + std::to_string(config.rate) +
                 " Hz, " + std::to_string(config.period_size) + " x " +
                 std::to_string(config.period_count));
    EXPECT_EQ(pcm.Open(config), -EINVAL);
    // A refused Open must leave the PCM closed, or the following case would meet a busy device.
    EXPECT_FALSE(pcm.IsOpen());
  }
  // Shows that the zeros caused the refusals, since the same PCM opens with ordinary values.
  EXPECT_EQ(pcm.Open({.channels = 2, .period_size = 4, .period_count = 2}), 0);
  SoundCards::Reset();
}

TEST_F(SoundCardTest, CaptureDeliversQueuedDataThenTone) {
  PcmDevice& pcm = card_->Pcm(3, false);
  ASSERT_EQ(pcm.Open({.channels = 1, .rate = 48000, .period_size = 16, .period_count = 2}), 0);
  // Two mono frames are queued and four are read, so the tone has to fill the last two. It starts
  // at phase zero; its next sample is sin(2 * pi * 1000 / 48000), about 0.13 of the amplitude.
  pcm.QueueCapture(Frames16({7, 8}));
  std::vector<int16_t> out(4, 0);
  ASSERT_EQ(pcm.Read(out.data(), 4), 4);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], 0);  // sin(0)
  EXPECT_GT(out[3], 0);  // the 1 kHz tone rising
}

TEST_F(SoundCardTest, ManualPacingMovesTheHardwareOnlyOnAdvance) {
  PcmDevice& pcm = card_->Pcm(2, true);
  pcm.SetPacing(Pacing::kManual);
  // The buffer holds 100 * 4 = 400 frames. After 300 are written and before the hardware moves,
  // 100 are free.
  ASSERT_EQ(pcm.Open({.channels = 1, .rate = 48000, .period_size = 100, .period_count = 4}), 0);
  std::vector<int16_t> data(300, 0);
  ASSERT_EQ(pcm.Write(data.data(), 300), 300);
  unsigned avail = 0;
  timespec t0{}, t1{};
  ASSERT_EQ(pcm.GetTimestamp(&avail, &t0), 0);
  EXPECT_EQ(avail, 100u);
  pcm.Advance(480);  // capped at what was written
  ASSERT_EQ(pcm.GetTimestamp(&avail, &t1), 0);
  EXPECT_EQ(avail, 400u);
  EXPECT_EQ(pcm.HardwareFrames(), 300u);
  int64_t elapsed = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  // Time follows the frames really played, not the 480 requested: 300 frames at 48000 Hz are
  // 6,250,000 ns.
  EXPECT_EQ(elapsed, 300LL * 1000000000LL / 48000);
}

TEST_F(SoundCardTest, InjectedFailureHitsOnce) {
  PcmDevice& pcm = card_->Pcm(3, false);
  ASSERT_EQ(pcm.Open({.channels = 1}), 0);
  // The error is given as a positive errno and comes back negated from the next read, which uses
  // it up.
  pcm.FailNext(PcmDevice::Op::kRead, EIO);
  std::vector<int16_t> out(8);
  EXPECT_EQ(pcm.Read(out.data(), 8), -EIO);
  EXPECT_EQ(pcm.Read(out.data(), 8), 8);
}

// Parses one faulty description per case and looks for the expected text inside the error, so a
// case may leave out the file and line prefix. Where both the root and a child lack attributes,
// the root's error is the one reported.
TEST(SoundCardParseTest, MalformedDescriptionsNameFileAndElement) {
  struct Case {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<sound_card number='0'><control name='A' type='enum'/></sound_card>",
       "c.xml:1: <control name=\"A\">: enumerated control without <enum> texts"},
      {"<sound_card number='0'><control name='A' type='float'/></sound_card>",
       "<control name=\"A\">: \"type\" must be bool, int, enum or byte"},
      {"<sound_card number='0'><control name='A' type='int' min='0' max='3' value='9'/>"
       "</sound_card>",
       "<control name=\"A\">: value \"9\" is not an integer in 0..3"},
      {"<sound_card number='0'>\n<pcm device='x' direction='playback'/></sound_card>",
       "c.xml:2: <pcm device=\"x\" direction=\"playback\">: attribute \"device\" is not an integer"},
      {"<sound_card number='0'><pcm device='1' direction='sideways'/></sound_card>",
       "\"direction\" must be playback or capture"},
      {"<sound_card number='0'><pcm device='1' direction='capture' channels='8-1'/></sound_card>",
       "attribute \"channels\" is not a range"},
      {"<sound_card number='0'><control name='A' type='bool'/><control name='A' type='bool'/>"
       "</sound_card>",
       "duplicate control name"},
      {"<sound_card number='0'><proc name='../x'>1</proc></sound_card>",
       "<proc name=\"../x\">: needs a plain file name"},
      {"<sound_card><pcm/></sound_card>", "<sound_card>: missing attribute \"number\""},
      {"<card number='0'/>", "c.xml: root element must be <sound_card>"},
      {"<sound_card number='0'><pcm", "c.xml: not well-formed XML: line 1"},
      {"", "c.xml: not well-formed XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    std::string error;
    EXPECT_EQ(ParseSoundCard(c.xml, "c.xml", &error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(SoundCardLoadTest, BadFileIsLoggedAndSkipped) {
  platform::testing::TempRoot root;
  platform::testing::LogCapture log;
  // Both files must be in place before the first Get(), because that call triggers loading. The
  // bad file names card 0, yet no part of it may be installed, and it must not stop the good one
  // from loading.
  root.WriteFile("/sim/sound_cards/bad.xml", "<sound_card number='0'><nope/></sound_card>");
  root.WriteFile("/sim/sound_cards/good.xml", "<sound_card number='2' name='usb'/>");
  EXPECT_EQ(SoundCards::Get(0), nullptr);
  ASSERT_NE(SoundCards::Get(2), nullptr);
  EXPECT_TRUE(log.Contains("/sim/sound_cards/bad.xml:1: <nope>: unknown element",
                           android::base::ERROR));
  SoundCards::Reset();
}

}  // namespace
}  // namespace platform::sim

namespace platform::sim {
namespace {

TEST_F(SoundCardTest, MmapPlaybackRecordsWhatTheHardwarePointerPassed) {
  PcmDevice& pcm = card_->Pcm(2, true);
  pcm.SetPacing(Pacing::kManual);
  ASSERT_EQ(pcm.Open({.channels = 1, .period_size = 2, .period_count = 2, .mmap = true}), 0);
  auto* area = static_cast<int16_t*>(pcm.MmapArea());
  ASSERT_NE(area, nullptr);
  for (int i = 0; i < 4; ++i) area[i] = static_cast<int16_t>(10 + i);
  ASSERT_EQ(pcm.Start(), 0);
  pcm.Advance(3);  // MMAP hardware runs whether or not the client committed
  EXPECT_EQ(pcm.Recorded(), Frames16({10, 11, 12}));
  // Frame 0 is refilled after the pointer passed it. The next two frames are therefore index 3,
  // holding 13, and index 0, now holding 20.
  area[0] = 20;
  pcm.Advance(2);  // wraps around the 4-frame buffer
  EXPECT_EQ(pcm.Recorded(), Frames16({10, 11, 12, 13, 20}));
  unsigned hw = 0;
  timespec ts{};
  ASSERT_EQ(pcm.GetHardwarePointer(&hw, &ts), 0);
  // The pointer counts frames since the start, 3 + 2, and is not reduced to the 4-frame buffer.
  EXPECT_EQ(hw, 5u);
}

TEST_F(SoundCardTest, RealTimePacingMakesWritesWaitForTheHardware) {
  PcmDevice& pcm = card_->Pcm(2, true);
  pcm.SetPacing(Pacing::kRealTime);
  // 480 frames of buffer at 48 kHz: 10 ms.
  ASSERT_EQ(pcm.Open({.channels = 1, .rate = 48000, .period_size = 240, .period_count = 2}), 0);
  // Twice the buffer size: the last 480 frames fit once the first 480 have played, about 10 ms
  // later. The checks allow a little less, 9 ms and 470 frames, for timer tolerance.
  std::vector<int16_t> data(960, 0);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(pcm.Write(data.data(), 960), 960);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The second half could only go once the hardware had played the first.
  EXPECT_GE(elapsed, std::chrono::milliseconds(9));
  EXPECT_GE(pcm.HardwareFrames(), 470u);
}

}  // namespace
}  // namespace platform::sim
