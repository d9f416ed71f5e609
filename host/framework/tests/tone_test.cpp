/*
 * Checks the tone helpers against each other: sines are generated as PCM bytes, decoded to floats
 * and measured, so an encoder and decoder that disagree show up as a wrong amplitude. Other tests
 * feed hand-made float signals to the frequency estimate, or give the decoder cut-off data and
 * channels out of range. The tests share no state.
 */
#include "host/framework/tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace host::framework {
namespace {

TEST(ToneTest, DominantFrequencyOfSinesInEveryFormat) {
  struct Case {
    double hz;
    int rate;
    int channels;
    SampleFormat format;
    size_t frames;
  };
  const Case cases[] = {
      {1000, 48000, 2, SampleFormat::kFloat32, 96000},  // the run's playback
      {1000, 48000, 1, SampleFormat::kInt16, 48000},    // the run's capture
      {440, 16000, 2, SampleFormat::kInt32, 16000},
      {997, 44100, 2, SampleFormat::kInt24Packed, 22050},
      {3150, 48000, 4, SampleFormat::kQ8_24, 9600},
      {1000, 48000, 2, SampleFormat::kFloat32, 960},     // 20 ms: zero-padded
      {12.5, 8000, 1, SampleFormat::kInt16, 8000},       // next to DC
      {23900, 48000, 1, SampleFormat::kFloat32, 48000},  // next to Nyquist
  };
  // The 2 Hz tolerance is finer than the bins of the short case: 960 frames are padded to 8192
  // points, or 5.86 Hz per bin, so it passes only with interpolation between bins.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz " + ToString(c.format) + " x" +
                 std::to_string(c.channels) + " " + std::to_string(c.frames) + " frames");
    const std::vector<uint8_t> bytes = SineFrames(c.hz, c.frames, c.rate, c.channels, c.format);
    ASSERT_EQ(bytes.size(), c.frames * c.channels * BytesPerSample(c.format));
    // The first and the last channel carry the same tone.
    for (int channel : {0, c.channels - 1}) {
      // For mono both loop values are 0 and the same channel is checked twice.
      const std::vector<float> samples =
          ChannelSamples(bytes.data(), bytes.size(), c.channels, c.format, channel);
      ASSERT_EQ(samples.size(), c.frames);
      std::optional<double> hz = DominantFrequency(samples, c.rate);
      ASSERT_TRUE(hz.has_value());
      EXPECT_NEAR(*hz, c.hz, 2.0);
    }
  }
}

TEST(ToneTest, SamplesDecodeToTheGeneratedAmplitude) {
  for (SampleFormat format : {SampleFormat::kInt16, SampleFormat::kInt24Packed,
                              SampleFormat::kQ8_24, SampleFormat::kInt32, SampleFormat::kFloat32}) {
    SCOPED_TRACE(ToString(format));
    // 48 frames of a 1 kHz sine at 48 kHz: frame 12 is the positive peak.
    const std::vector<uint8_t> bytes = SineFrames(1000, 48, 48000, 1, format, 0.5);
    const std::vector<float> samples = ChannelSamples(bytes.data(), bytes.size(), 1, format);
    ASSERT_EQ(samples.size(), 48u);
    // The tolerance of 1e-4 leaves room for the coarsest format, int16, whose step is 1/32768 or
    // about 3e-5.
    EXPECT_NEAR(samples[0], 0.0, 1e-4);
    EXPECT_NEAR(samples[12], 0.5, 1e-4);
    EXPECT_NEAR(samples[36], -0.5, 1e-4);
  }
  // Full scale clamps instead of wrapping round.
  const std::vector<uint8_t> loud = SineFrames(1000, 48, 48000, 1, SampleFormat::kInt16, 1.0);
  const std::vector<float> samples =
      ChannelSamples(loud.data(), loud.size(), 1, SampleFormat::kInt16);
  // The peak 1.0 * 32768 is one above the int16 maximum. Clamped to 32767 it decodes to 0.99997;
  // wrapped round it would be -1.
  EXPECT_GT(samples[12], 0.99);
  EXPECT_LT(samples[36], -0.99);
}

TEST(ToneTest, ToneMadeBurstByBurstEqualsToneMadeAtOnce) {
  SineGenerator bursts(1000, 48000, 2, SampleFormat::kFloat32);
  std::vector<uint8_t> pieces;
  // 480 + 7 + 1 + 0 + 1512 = 2000 frames. The zero checks that an empty call neither adds bytes
  // nor moves the phase.
  for (size_t frames : {480, 7, 1, 0, 1512}) bursts.Generate(frames, &pieces);
  EXPECT_EQ(pieces, SineFrames(1000, 2000, 48000, 2, SampleFormat::kFloat32));
}

TEST(ToneTest, StrongestOfSeveralTonesWins) {
  std::vector<float> mix(48000);
  for (size_t i = 0; i < mix.size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    // A constant counts in full in bin 0, while a sine is split between two mirrored bins. The 0.3
    // of DC would therefore beat the 0.4 tone, which counts as 0.2, if the mean were not removed.
    mix[i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 250 * t) +
                                0.4 * std::sin(2 * std::numbers::pi * 1000 * t) +
                                0.2 * std::sin(2 * std::numbers::pi * 5000 * t) + 0.3);  // DC
  }
  std::optional<double> hz = DominantFrequency(mix, 48000);
  ASSERT_TRUE(hz.has_value());
  EXPECT_NEAR(*hz, 1000, 2.0);
}

TEST(ToneTest, NoFrequencyWithoutATone) {
  EXPECT_FALSE(DominantFrequency({}, 48000).has_value());
  EXPECT_FALSE(DominantFrequency(std::vector<float>(4800, 0.0f), 48000).has_value());
  EXPECT_FALSE(DominantFrequency(std::vector<float>(4800, 0.25f), 48000).has_value());  // DC only
  // A rate of 0 has to be turned away before it is used to size the spectrum.
  EXPECT_FALSE(DominantFrequency(std::vector<float>(4800, 0.25f), 0).has_value());
}

TEST(ToneTest, ChannelSamplesIgnoresPartialFramesAndBadChannels) {
  const std::vector<uint8_t> bytes = SineFrames(1000, 10, 48000, 2, SampleFormat::kInt16);
  // A stereo int16 frame takes 4 bytes, so 39 of the 40 bytes hold 9 whole frames.
  EXPECT_EQ(ChannelSamples(bytes.data(), bytes.size() - 1, 2, SampleFormat::kInt16).size(), 9u);
  EXPECT_TRUE(ChannelSamples(bytes.data(), bytes.size(), 2, SampleFormat::kInt16, 2).empty());
  EXPECT_TRUE(ChannelSamples(bytes.data(), bytes.size(), 2, SampleFormat::kInt16, -1).empty());
  // Zero channels would make the frame size 0, by which the byte count is divided.
  EXPECT_TRUE(ChannelSamples(bytes.data(), bytes.size(), 0, SampleFormat::kInt16).empty());
}

}  // namespace
}  // namespace host::framework
