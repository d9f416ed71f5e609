/*
 * Builds WAV files byte by byte and checks what the reader accepts, what it rejects and with which
 * message. Le() writes the numbers, Fmt() and Chunk() build on it, and Riff() wraps the chunks
 * into a file, so a case can falsify one field and keep the rest valid. Further tests write a file
 * and read it back, try contents the encoder must refuse, and read a file saved by the simulated
 * sound card.
 */
#include "host/framework/wav.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace host::framework {
namespace {

// Low byte first: Le(0x1234, 2) gives 34 12. Bits above the requested bytes are dropped.
std::string Le(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// `size` goes into the header as given, so it can contradict the body. The pad byte follows only
// an odd body with an honest size and is not counted: "INFOabc" is stored with size 7 and takes 8
// bytes.
std::string Chunk(const std::string& id, const std::string& body, uint32_t size) {
  std::string out = id + Le(size, 4) + body;
  if (body.size() % 2 == 1 && body.size() == size) out.push_back('\0');
  return out;
}
std::string Chunk(const std::string& id, const std::string& body) {
  return Chunk(id, body, static_cast<uint32_t>(body.size()));
}

// Gives the 16 bytes of a plain fmt body. A `block` of 0 means derive it, as in 2 * 16 / 8 = 4;
// another value is written as it stands, so that a test can make it disagree with the format.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block = 0) {
  if (block == 0) block = static_cast<uint16_t>(channels * bits / 8);
  return Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * block, 4) + Le(block, 2) +
         Le(bits, 2);
}

std::string Riff(const std::string& chunks) {
  // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them, hence the 4.
  return "RIFF" + Le(static_cast<uint32_t>(4 + chunks.size()), 4) + "WAVE" + chunks;
}

TEST(WavTest, RoundTripInEveryFileFormat) {
  platform::testing::TempRoot root;
  for (SampleFormat format : {SampleFormat::kInt16, SampleFormat::kInt24Packed,
                              SampleFormat::kInt32, SampleFormat::kFloat32}) {
    SCOPED_TRACE(ToString(format));
    Wav wav;
    wav.rate = 44100;
    wav.channels = 3;
    wav.format = format;
    // In packed 24-bit this is 441 * 3 * 3 = 3969 bytes, so the loop also covers a data chunk of
    // odd length.
    wav.data = SineFrames(1000, 441, 44100, 3, format);
    const std::string path = root.path() + "/tone.wav";
    ASSERT_TRUE(WriteWav(path, wav));
    std::string error;
    std::optional<Wav> read = ReadWav(path, &error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->rate, 44100);
    EXPECT_EQ(read->channels, 3);
    EXPECT_EQ(read->format, format);
    EXPECT_EQ(read->frames(), 441u);
    EXPECT_EQ(read->data, wav.data);
  }
}

TEST(WavTest, EncodeRefusesWhatAWavFileCannotHold) {
  Wav wav;
  wav.rate = 48000;
  wav.channels = 2;
  wav.format = SampleFormat::kQ8_24;
  // One whole stereo frame of 8 bytes, so only the format can be the reason for the refusal.
  wav.data.resize(8);
  EXPECT_FALSE(EncodeWav(wav).has_value());
  wav.format = SampleFormat::kInt16;
  wav.data.resize(6);  // one and a half frames
  EXPECT_FALSE(EncodeWav(wav).has_value());
  // Back to two whole int16 frames, so that the channel count, and after it the rate, is the only
  // bad value.
  wav.data.resize(8);
  wav.channels = 0;
  EXPECT_FALSE(EncodeWav(wav).has_value());
  wav.channels = 2;
  wav.rate = 0;
  EXPECT_FALSE(EncodeWav(wav).has_value());
}

TEST(WavTest, ParsesWhatOtherWritersProduce) {
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  const std::string frames =
      std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);  // 2 x 16-bit stereo
  // WAVE_FORMAT_EXTENSIBLE: cbSize, valid bits, channel mask, then the
  // sub-format GUID whose first two bytes are the plain tag.
  const std::string extensible = Fmt(0xfffe, 2, 48000, 32) + Le(22, 2) + Le(32, 2) + Le(3, 4) +
                                 Le(3, 2) + std::string(14, '\x11');
  struct Case {
    const char* name;
    std::string file;
    SampleFormat format;
    size_t frames;
  };
  // The same 8 bytes make two frames as 16-bit stereo but one as 32-bit stereo. The unfinished
  // file claims a huge data size yet holds two whole frames and a scrap of a third, which must be
  // cut off.
  const Case cases[] = {
      {"list chunk before data",
       Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16)) + Chunk("LIST", "INFOabc") + Chunk("data", frames)),
       SampleFormat::kInt16, 2},
      {"extensible float", Riff(Chunk("fmt ", extensible) + Chunk("data", frames)),
       SampleFormat::kFloat32, 1},
      {"data size past the end (unfinished writer)",
       Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16)) + Chunk("data", frames + "\x05\x00", 0xffffffff)),
       SampleFormat::kInt16, 2},
      {"empty data", Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16)) + Chunk("data", "")),
       SampleFormat::kInt16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<Wav> wav = ParseWav(c.file, &error);
    ASSERT_TRUE(wav.has_value()) << error;
    EXPECT_EQ(wav->format, c.format);
    EXPECT_EQ(wav->frames(), c.frames);
    // Holds for the cut-off file too: the data never ends inside a frame.
    EXPECT_EQ(wav->data.size() % wav->frame_size(), 0u);
  }
}

TEST(WavTest, RejectsMalformedFiles) {
  // Two valid frames, so a case that uses this chunk fails for its fmt chunk or for the order of
  // the chunks.
  const std::string data = Chunk("data", std::string(8, '\0'));
  const std::string fmt = Chunk("fmt ", Fmt(1, 2, 48000, 16));
  struct Case {
    const char* name;
    std::string file;
    const char* error;
  };
  // A size past the end is an error for a LIST chunk, unlike for data, and a fmt chunk of that
  // kind is reported as short. The case without channels passes a block size of 4, since the
  // derived one would be 0.
  const Case cases[] = {
      {"empty", "", "not a RIFF WAVE file"},
      {"not wave", "RIFF" + Le(4, 4) + "AVI ", "not a RIFF WAVE file"},
      {"no chunks", Riff(""), "no fmt chunk"},
      {"data first", Riff(data + fmt), "data chunk before fmt chunk"},
      {"fmt only", Riff(fmt), "no data chunk"},
      {"short fmt", Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16).substr(0, 14)) + data),
       "short fmt chunk"},
      {"fmt size past the end", Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16), 400)), "short fmt chunk"},
      {"other chunk past the end", Riff(fmt + Chunk("LIST", "abcd", 0x7fffffff)),
       "chunk runs past the end of the file"},
      {"no channels", Riff(Chunk("fmt ", Fmt(1, 0, 48000, 16, 4)) + data), "bad channel count 0"},
      {"no rate", Riff(Chunk("fmt ", Fmt(1, 2, 0, 16)) + data), "bad sample rate"},
      {"block size lies", Riff(Chunk("fmt ", Fmt(1, 2, 48000, 16, 3)) + data),
       "block size 3 does not match the format"},
      {"8-bit", Riff(Chunk("fmt ", Fmt(1, 2, 48000, 8)) + data),
       "unsupported format 1 with 8 bits"},
      {"64-bit float", Riff(Chunk("fmt ", Fmt(3, 2, 48000, 64)) + data),
       "unsupported format 3 with 64 bits"},
      {"short extensible", Riff(Chunk("fmt ", Fmt(0xfffe, 2, 48000, 16)) + data),
       "short extensible fmt chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ParseWav(c.file, &error).has_value());
    // Compares the whole text, so each file must fail at the intended check and not at an earlier
    // one.
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_FALSE(ReadWav("/nonexistent/dir/x.wav", &error).has_value());
  EXPECT_EQ(error, "cannot read /nonexistent/dir/x.wav");
}

// The simulated card's own WAV writer and this reader agree.
TEST(WavTest, ReadsTheSimulatedCardsRecord) {
  platform::testing::TempRoot root;
  platform::sim::PcmDevice::Description description;
  description.device = 1;
  platform::sim::PcmDevice pcm(0, description);
  platform::sim::PcmDevice::OpenConfig config;
  config.channels = 2;
  config.rate = 48000;
  config.format = platform::sim::SampleFormat::kFloatLe;
  ASSERT_EQ(pcm.Open(config), 0);
  ASSERT_EQ(pcm.Prepare(), 0);
  const std::vector<uint8_t> tone = SineFrames(1000, 4800, 48000, 2, SampleFormat::kFloat32);
  // The card counts in frames, not bytes: 4800 frames here are 38400 bytes.
  ASSERT_EQ(pcm.Write(tone.data(), 4800), 4800);
  const std::string path = root.path() + "/card.wav";
  ASSERT_TRUE(pcm.SaveWav(path));
  // Called without an error string, which is optional.
  std::optional<Wav> wav = ReadWav(path);
  ASSERT_TRUE(wav.has_value());
  EXPECT_EQ(wav->format, SampleFormat::kFloat32);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->rate, 48000);
  EXPECT_EQ(wav->data, tone);
  pcm.Close();
}

}  // namespace
}  // namespace host::framework
