/*
 * Runs each kernel set the machine offers against plain scalar loops and demands the same bits,
 * not near equality. Sets() yields the baseline table plus each AVX table whose accessor is
 * non-null, so the code under test differs between machines. Input is seeded noise or, for int16,
 * the whole value range; one copy goes through the reference loop, the other through the kernel in
 * place. Float buffers are compared with memcmp because == takes -0 and +0 as equal.
 */
#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels {
namespace {

// The processors' loops written the plain way, sample by sample.
template <typename Sample>
Sample Convert(float v) {
  // INT32_MAX becomes 2147483648.0f as a float, one past the int32 range, and casting that back is
  // undefined. The low end needs no bound here: -2147483648 is exact as a float, and these tests
  // use gains from 0 to 1.
  if constexpr (std::is_same_v<Sample, int32_t>) {
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<Sample>(v);
}

template <typename Sample>
void PlainRamp(Sample* s, int frames, int channels, float gain, float step) {
  // The gain belongs to the frame: all channels of a frame are multiplied by the same value, and
  // the first frame gets the start gain itself.
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      Sample& v = s[static_cast<size_t>(i) * channels + c];
      v = Convert<Sample>(static_cast<float>(v) * gain);
    }
    // The gain is a running sum, not gain + i * step. Each addition rounds, and those rounded sums
    // are what a kernel has to reproduce to pass.
    gain += step;
  }
}

template <typename Sample>
std::vector<Sample> Noise(size_t n, unsigned seed) {
  // A fixed seed per call keeps a failure repeatable.
  std::mt19937 rng(seed);
  std::vector<Sample> v(n);
  for (auto& x : v) {
    if constexpr (std::is_same_v<Sample, float>) {
      x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
    } else {
      // Keeps the low bits of a 32-bit draw, so integer noise covers the whole range, negatives
      // included.
      x = static_cast<Sample>(rng());
    }
  }
  if (n > 2) v[1] = std::numeric_limits<Sample>::max();  // full scale
  // lowest() is used because min() of a float is the smallest positive normal value. Buffers of
  // two samples, a single stereo frame, get neither extreme.
  if (n > 3) v[2] = std::numeric_limits<Sample>::lowest();
  return v;
}

std::vector<const Kernels*> Sets() {
  std::vector<const Kernels*> sets = {&BaselineKernels()};
  // A null table means the set can't be used here and is skipped, so a pass says nothing about
  // that set.
  if (Avx2Kernels() != nullptr) sets.push_back(Avx2Kernels());
  if (Avx512Kernels() != nullptr) sets.push_back(Avx512Kernels());
  return sets;
}

struct RampCase {
  float from, to;
  int frames, channels;
};

// Ramps within one binade, across many (down to zero), upwards, and tiny
// steps; block-sized, odd and multichannel bursts.
const RampCase kRamps[] = {
    {1.0f, 0.5f, 480, 2},   {0.9f, 0.8f, 480, 2},  {0.9f, 0.0f, 480, 2},
    {0.0f, 1.0f, 1000, 2},  {0.3f, 0.31f, 64, 2},  {0.25f, 0.75f, 65, 2},
    {0.5f, 0.5000001f, 4096, 2}, {1.0f, 0.0f, 7, 2}, {0.7f, 0.2f, 480, 1},
    {0.1f, 0.9f, 480, 6},   {1.0f, 0.999f, 960, 2},
};

// Sample can't be deduced from the lambda, so callers name it; the lambda only picks the table
// entry for that type.
template <typename Sample, typename Run>
void CheckRamps(Run run) {
  for (const Kernels* k : Sets()) {
    for (const RampCase& r : kRamps) {
      SCOPED_TRACE(std::string(k->name) + " " + std::to_string(r.from) + " -> " +
                   std::to_string(r.to) + ", " + std::to_string(r.frames) + " x " +
                   std::to_string(r.channels));
      // Both sides get this one rounded step, so a mismatch can only come from the ramp itself.
      // For 1.0 to 0.5 over 480 frames it is about -0.00104.
      const float step = (r.to - r.from) / static_cast<float>(r.frames);
      auto expected = Noise<Sample>(static_cast<size_t>(r.frames) * r.channels, 3);
      auto actual = expected;
      PlainRamp(expected.data(), r.frames, r.channels, r.from, step);
      run(*k, actual.data(), r.frames, r.channels, r.from, step);
      ASSERT_EQ(0, std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(Sample)));
    }
  }
}

TEST(PcmKernelsTest, RampsMatchTheFrameByFrameSums) {
  CheckRamps<float>([](const Kernels& k, float* s, int f, int c, float g, float st) {
    k.ramp_f32(s, f, c, g, st);
  });
  CheckRamps<int16_t>([](const Kernels& k, int16_t* s, int f, int c, float g, float st) {
    k.ramp_i16(s, f, c, g, st);
  });
  CheckRamps<int32_t>([](const Kernels& k, int32_t* s, int f, int c, float g, float st) {
    k.ramp_i32(s, f, c, g, st);
  });
}

// Every int16 value through the gain and through ramps starting at each gain
// (32768 stereo frames hold all 65536 values; the ramp pairs each value with
// another gain).
TEST(PcmKernelsTest, Int16GainAndRampMatchForEveryValue) {
  std::vector<int16_t> all(65536);
  // Indexes above 32767 wrap to negatives: 32768 becomes -32768 and 65535 becomes -1.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int16_t>(i);
  const float gains[] = {0.0f, 1e-7f, 0.1f, 0.37f, 0.5f, 0.7071f, 0.99f, 0.999999f, 1.0f};
  for (const Kernels* k : Sets()) {
    for (const float gain : gains) {
      SCOPED_TRACE(std::string(k->name) + " gain " + std::to_string(gain));
      auto expected = all;
      auto actual = all;
      for (auto& v : expected) v = Convert<int16_t>(static_cast<float>(v) * gain);
      // The gain kernels take a count of samples, 65536 here, while the ramp, dual mono and
      // downmix kernels take frames.
      k->gain_i16(actual.data(), actual.size(), gain);
      ASSERT_EQ(expected, actual);

      const int frames = static_cast<int>(all.size() / 2);
      // Ramps to half the start gain. From 1.0 the step is -0.5 / 32768; from 0.0 it is 0, so the
      // ramp degenerates to a constant gain.
      const float step = (gain * 0.5f - gain) / static_cast<float>(frames);
      // Both buffers were scaled in place above, so they are refilled before the ramp.
      expected = all;
      actual = all;
      PlainRamp(expected.data(), frames, 2, gain, step);
      k->ramp_i16(actual.data(), frames, 2, gain, step);
      ASSERT_EQ(expected, actual);
    }
  }
}

TEST(PcmKernelsTest, ConstantGainDualMonoAndDownmixMatchPlainLoops) {
  for (const Kernels* k : Sets()) {
    // Odd frame counts can't be split into equal blocks of two, four or more frames, so leftover
    // frames are tested as well.
    for (int frames : {1, 7, 64, 480, 1001}) {
      SCOPED_TRACE(std::string(k->name) + " " + std::to_string(frames) + " frames");
      const size_t n = 2 * static_cast<size_t>(frames);
      for (float gain : {0.0f, 0.37f, 1.0f}) {
        auto f = Noise<float>(n, 5);
        auto i16 = Noise<int16_t>(n, 6);
        auto i32 = Noise<int32_t>(n, 7);
        auto ef = f;
        auto e16 = i16;
        auto e32 = i32;
        for (size_t j = 0; j < n; ++j) {
          ef[j] = ef[j] * gain;
          e16[j] = Convert<int16_t>(static_cast<float>(e16[j]) * gain);
          e32[j] = Convert<int32_t>(static_cast<float>(e32[j]) * gain);
        }
        k->gain_f32(f.data(), n, gain);
        k->gain_i16(i16.data(), n, gain);
        k->gain_i32(i32.data(), n, gain);
        EXPECT_EQ(0, std::memcmp(ef.data(), f.data(), n * sizeof(float)));
        EXPECT_EQ(e16, i16);
        EXPECT_EQ(e32, i32);
      }

      auto f = Noise<float>(n, 8);
      f[0] = -0.0f;  // a -0 half summed from +0 becomes +0
      f[1] = -0.0f;
      auto i16 = Noise<int16_t>(n, 9);
      auto i32 = Noise<int32_t>(n, 10);
      auto ef = f;
      auto e16 = i16;
      auto e32 = i32;
      for (int i = 0; i < frames; ++i) {
        float sum = 0.0f;
        int64_t s16 = 0, s32 = 0;
        for (int c = 0; c < 2; ++c) {
          sum += ef[2 * i + c] / 2.0f;
          // Each sample is halved before the sum, so truncation happens twice: 3 and 3 give 1 + 1
          // = 2. The downmix below sums first and gives 3.
          s16 += e16[2 * i + c] / 2;
          s32 += e32[2 * i + c] / 2;
        }
        ef[2 * i] = ef[2 * i + 1] = sum;
        e16[2 * i] = e16[2 * i + 1] = static_cast<int16_t>(s16);
        e32[2 * i] = e32[2 * i + 1] = static_cast<int32_t>(s32);
      }
      k->dual_mono_f32(f.data(), frames);
      k->dual_mono_i16(i16.data(), frames);
      k->dual_mono_i32(i32.data(), frames);
      EXPECT_EQ(0, std::memcmp(ef.data(), f.data(), n * sizeof(float)));
      EXPECT_EQ(e16, i16);
      EXPECT_EQ(e32, i32);

      f = Noise<float>(n, 11);
      i16 = Noise<int16_t>(n, 12);
      i32 = Noise<int32_t>(n, 13);
      ef = f;
      e16 = i16;
      e32 = i32;
      for (int i = 0; i < frames; ++i) {
        // Works in place from the front: the write index i never passes the read index 2 * i, so
        // no unread sample is overwritten.
        ef[i] = (ef[2 * i] + ef[2 * i + 1]) * 0.5f;
        e16[i] = static_cast<int16_t>((static_cast<int32_t>(e16[2 * i]) + e16[2 * i + 1]) / 2);
        // Two full-scale samples overflow an int32 sum, hence 64 bits; int16 pairs reach at most
        // 65534 and fit 32 bits.
        e32[i] = static_cast<int32_t>((static_cast<int64_t>(e32[2 * i]) + e32[2 * i + 1]) / 2);
      }
      k->downmix_f32(f.data(), frames);
      k->downmix_i16(i16.data(), frames);
      k->downmix_i32(i32.data(), frames);
      // Compares all 2 * frames samples, not just the mono half, so a kernel also has to leave the
      // samples behind its output untouched.
      EXPECT_EQ(0, std::memcmp(ef.data(), f.data(), n * sizeof(float)));
      EXPECT_EQ(e16, i16);
      EXPECT_EQ(e32, i32);
    }
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels
