/*
 * Checks the blur measure, luminance statistics, edge bitmap, bucket counts and signatures
 * computed from a luma plane, and then the kernel sets. The analysis tests compare the public
 * functions with reference:: results over one list of sizes and three kinds of plane, and add
 * small cases with worked values. The kernel tests run the baseline and AVX2 sets on equal inputs
 * and require identical output. Most comparisons are exact, floats included, so a change in the
 * order of float operations can break them.
 */
#include "scanner/velmiraph/jni/imageutils/image_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"
#include "scanner/velmiraph/jni/imageutils/tests/reference_image.h"
#include "scanner/velmiraph/jni/imageutils/tests/test_frames.h"

namespace velmiraph {
namespace {

using testing::FlatPlane;
using testing::NoiseBytes;
using testing::ScenePlane;

struct Size {
  int w;
  int h;
};

// Sizes that cover full and cut crops, odd block sides and widths that are
// not a multiple of any vector width.
const Size kSizes[] = {{256, 256}, {300, 240}, {640, 480}, {1000, 700}, {255, 257}, {250, 248},
                       {61, 37},   {17, 3},    {1, 9},     {2, 2},      {0, 0}};

// The position in this list is the plane number printed by the traces: 0 is flat, 1 is noise, 2 is
// the generated scene.
std::vector<std::vector<uint8_t>> Planes(const Size& s) {
  return {FlatPlane(s.w, s.h, 128), NoiseBytes(static_cast<size_t>(s.w) * s.h, 7),
          ScenePlane(s.w, s.h, 11)};
}

// Float results must match bit for bit; two NaNs count as equal.
void ExpectSameFloat(float expected, float actual) {
  // NaN compares unequal to itself, so EXPECT_EQ alone would fail where both sides rightly have no
  // value.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual));
  } else {
    EXPECT_EQ(expected, actual);
  }
}

TEST(ImageAnalysisTest, BlurRatioMatchesReference) {
  for (const Size& s : kSizes) {
    int index = 0;
    for (const auto& plane : Planes(s)) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " plane " +
                   std::to_string(index++));
      const float expected = reference::BlurRatio(plane, s.w, s.h);
      // EXPECT_EQ fails on NaN, so the ratio has to be a real number at each size, 0 x 0 included.
      // DetectBlur must be exactly the test ratio < 0.05, with 0.05 itself counting as sharp.
      EXPECT_EQ(expected, BlurRatio(plane.data(), s.w, s.h));
      EXPECT_EQ(expected < 0.05f, DetectBlur(plane.data(), s.w, s.h));
    }
  }
}

TEST(ImageAnalysisTest, FlatFrameIsBlurredAndSharpDotsAreNot) {
  const auto flat = FlatPlane(640, 480, 90);
  EXPECT_EQ(0.0f, BlurRatio(flat.data(), 640, 480));
  EXPECT_TRUE(DetectBlur(flat.data(), 640, 480));

  // Isolated bright dots: the finest level carries the strongest edges.
  std::vector<uint8_t> dots = FlatPlane(256, 256, 20);
  // Dots stand 8 samples apart in both directions, 32 x 32 of them, each 230 levels above its
  // surroundings.
  for (int y = 3; y < 256; y += 8)
    for (int x = 5; x < 256; x += 8) dots[y * 256 + x] = 250;
  EXPECT_GT(BlurRatio(dots.data(), 256, 256), 0.05f);
  EXPECT_FALSE(DetectBlur(dots.data(), 256, 256));
}

// The crop is at most 256 on a side and centred: (300 - 256) / 2 = 22, so columns 22 to 277 count,
// while the height of 240 is kept whole. The test first passes the crop as a plane of its own,
// then overwrites the columns outside it, and neither may change the ratio.
TEST(ImageAnalysisTest, BlurLooksOnlyAtTheCentreCrop) {
  // 300 x 240 is analysed on the 256 x 240 crop from column 22, row 0.
  const auto plane = ScenePlane(300, 240, 5);
  std::vector<uint8_t> crop;
  for (int y = 0; y < 240; ++y)
    crop.insert(crop.end(), plane.begin() + y * 300 + 22, plane.begin() + y * 300 + 22 + 256);
  EXPECT_EQ(BlurRatio(crop.data(), 256, 240), BlurRatio(plane.data(), 300, 240));

  std::vector<uint8_t> changed_outside = plane;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 22; ++x) changed_outside[y * 300 + x] = 255;
    for (int x = 278; x < 300; ++x) changed_outside[y * 300 + x] = 0;
  }
  EXPECT_EQ(BlurRatio(plane.data(), 300, 240), BlurRatio(changed_outside.data(), 300, 240));
}

TEST(ImageAnalysisTest, StatisticsMatchReference) {
  for (const Size& s : kSizes) {
    if (s.w * s.h == 0) continue;
    int index = 0;
    for (const auto& plane : Planes(s)) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " plane " +
                   std::to_string(index++));
      const auto expected = reference::Statistics(plane, s.w, s.h);
      // ComputeImageStatistics writes kStatisticsCount floats into an array owned by the caller.
      // Values 0 to 3 describe luminance as minimum, mean, maximum and deviation; 4 to 7 give the
      // same four for the gradient.
      float actual[kStatisticsCount];
      ComputeImageStatistics(plane.data(), s.w, s.h, actual);
      for (int k = 0; k < kStatisticsCount; ++k) {
        SCOPED_TRACE("value " + std::to_string(k));
        ExpectSameFloat(expected[k], actual[k]);
      }
    }
  }
}

// Gradients are taken between horizontal neighbours, so a plane one sample wide has none even with
// 4 rows. The minimum and maximum then keep their start values 255 and 0, while mean and deviation
// have no samples to divide by and are NaN. The luminance deviation divides by the full count:
// (225 + 25 + 25 + 225) / 4 = 125.
TEST(ImageAnalysisTest, StatisticsOfOneSampleWidePlaneHaveNoGradient) {
  const std::vector<uint8_t> plane = {10, 20, 30, 40};
  float s[kStatisticsCount];
  ComputeImageStatistics(plane.data(), 1, 4, s);
  EXPECT_EQ(10.0f, s[0]);
  EXPECT_EQ(25.0f, s[1]);
  EXPECT_EQ(40.0f, s[2]);
  EXPECT_FLOAT_EQ(std::sqrt(125.0f), s[3]);
  EXPECT_EQ(255.0f, s[4]);
  EXPECT_TRUE(std::isnan(s[5]));
  EXPECT_EQ(0.0f, s[6]);
  EXPECT_TRUE(std::isnan(s[7]));
}

TEST(ImageAnalysisTest, StatisticsOfLargeBrightFrameDoNotOverflow) {
  // 4096 x 2100 white: the luminance sum passes 2^31 and the gradient sums
  // of a vertical stripe pattern do too.
  const int w = 4096, h = 2100;
  // 4096 * 2100 * 255 is 2,193,408,000, just above 2^31 = 2,147,483,648, so a signed 32-bit total
  // would wrap and spoil the mean.
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h, 255);
  float s[kStatisticsCount];
  ComputeImageStatistics(plane.data(), w, h, s);
  EXPECT_EQ(255.0f, s[1]);
  EXPECT_EQ(0.0f, s[3]);

  // Even columns become 0 and odd ones stay 255, so each horizontal step is 255. The 4095 * 2100
  // steps add up to 2,192,872,500, again past 2^31.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) plane[static_cast<size_t>(y) * w + x] = 0;
  ComputeImageStatistics(plane.data(), w, h, s);
  EXPECT_EQ(127.5f, s[1]);
  EXPECT_EQ(255.0f, s[4]);  // the minimum starts at 255
  EXPECT_EQ(255.0f, s[5]);
  EXPECT_EQ(255.0f, s[6]);
}

TEST(ImageAnalysisTest, EdgeBitmapMatchesReferenceAndKeepsBorder) {
  for (const Size& s : kSizes) {
    int index = 0;
    for (const auto& plane : Planes(s)) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " plane " +
                   std::to_string(index++));
      // The output starts with noise that is also given to the reference, which shows whether the
      // border samples keep what the caller had there. A plane under 3 samples wide or high is all
      // border.
      const std::vector<uint8_t> prior = NoiseBytes(plane.size(), 3);
      std::vector<uint8_t> edges = prior;
      ComputeEdgeBitmap(plane.data(), s.w, s.h, edges.data());
      EXPECT_EQ(reference::EdgeBitmap(plane, s.w, s.h, prior), edges);
    }
  }
}

// With no edges the greatest value is 0, and the stretch 1020 * v / m checked at the end would
// divide by zero, so this case needs its own path to a zero interior.
TEST(ImageAnalysisTest, EdgeBitmapOfFlatPlaneIsZeroInside) {
  const auto plane = FlatPlane(20, 10, 77);
  std::vector<uint8_t> edges(200, 0x5A);
  ComputeEdgeBitmap(plane.data(), 20, 10, edges.data());
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool border = y == 0 || y == 9 || x == 0 || x == 19;
      EXPECT_EQ(border ? 0x5A : 0, edges[y * 20 + x]) << x << "," << y;
    }
  }
}

TEST(ImageAnalysisTest, BucketsAndSignatureMatchReference) {
  for (const Size& s : kSizes) {
    int index = 0;
    for (const auto& plane : Planes(s)) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " plane " +
                   std::to_string(index++));
      const auto buckets = reference::Buckets(plane, s.w, s.h);
      int32_t actual[kBucketCount];
      ComputeBucketDistribution(plane.data(), s.w, s.h, actual);
      EXPECT_EQ(0, std::memcmp(buckets.data(), actual, sizeof(actual)));

      // The product named below is -1 * 7 = -7 for 1 x 9 but +4 for 0 x 0, so the expected count
      // is set to 0 for both.
      auto signature = reference::Signature(plane, s.w, s.h);
      // A crop narrower or lower than 2 has no interior: the library counts
      // 0 positions where (cw - 2) * (ch - 2) would give a negative count.
      if (std::min(s.w, s.h) < 2) signature[32] = 0;
      // The result is a pointer to kSignatureLength values that the caller does not free. The last
      // one, index 32, is the number of interior positions.
      const int32_t* computed = ComputeSignature(plane.data(), s.w, s.h);
      EXPECT_EQ(std::vector<int32_t>(signature.begin(), signature.end()),
                std::vector<int32_t>(computed, computed + kSignatureLength));
    }
  }
}

// A level is the sample value divided by 16, so 55 falls in level 3. Signature entries 16 to 31
// count uniform positions per level, which puts this plane in entry 16 + 3 = 19. Buckets count the
// whole crop, 480 * 480, but the signature leaves out a one-sample border, hence 478 * 478.
TEST(ImageAnalysisTest, OneLevelPlaneFillsOneUniformEntry) {
  // 640 x 600 is cut to the 480 x 480 centre; level 3 is samples 48..63.
  const auto plane = FlatPlane(640, 600, 55);
  int32_t buckets[kBucketCount];
  ComputeBucketDistribution(plane.data(), 640, 600, buckets);
  const int32_t* sig = ComputeSignature(plane.data(), 640, 600);
  for (int v = 0; v < kBucketCount; ++v) EXPECT_EQ(v == 3 ? 480 * 480 : 0, buckets[v]);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(k == 19 ? 478 * 478 : 0, sig[k]) << k;
  EXPECT_EQ(478 * 478, sig[32]);
}

// These planes have at most 2 columns, so removing one from each side leaves no position to count,
// and all entries including the total must be 0.
TEST(ImageAnalysisTest, SignatureOfPlaneWithoutInteriorCountsNothing) {
  for (const Size s : {Size{1, 1}, Size{1, 50}, Size{2, 7}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const auto plane = FlatPlane(s.w, s.h, 200);
    const int32_t* sig = ComputeSignature(plane.data(), s.w, s.h);
    for (int k = 0; k < kSignatureLength; ++k) EXPECT_EQ(0, sig[k]) << k;
  }
}

TEST(ImageAnalysisTest, DiffSignature) {
  // Copies the values out because two signatures are held at once and the returned pointer is not
  // owned by the test.
  auto signature_of = [](uint8_t value) {
    const auto plane = FlatPlane(100, 80, value);
    const int32_t* s = ComputeSignature(plane.data(), 100, 80);
    return std::vector<int32_t>(s, s + kSignatureLength);
  };
  const auto level3 = signature_of(3 << 4);
  const auto level5 = signature_of(5 << 4);
  EXPECT_EQ(0, DiffSignature(level3.data(), level3.data(), kSignatureLength));
  // All 98 * 78 = 7644 interior positions move from entry 19 to entry 21, so the absolute
  // differences add up to 2 * 7644. Times 50 and divided by the total 7644, that gives 100, the
  // result for two signatures with nothing in common.
  EXPECT_EQ(100, DiffSignature(level3.data(), level5.data(), kSignatureLength));

  const int32_t last_zero[3] = {5, 9, 0};
  const int32_t other[3] = {0, 0, 7};
  // The divisor is the last entry of the first argument, so the order of arguments matters. A zero
  // divisor or a length of 0 returns 0, and a negative divisor gives a negative result.
  EXPECT_EQ(0, DiffSignature(last_zero, other, 3));
  EXPECT_EQ(0, DiffSignature(other, other, 0));
  // (50 * (5 + 9 + 7)) / 7, truncated.
  EXPECT_EQ(150, DiffSignature(other, last_zero, 3));
  EXPECT_EQ(-150, DiffSignature(std::array<int32_t, 3>{0, 0, -7}.data(), last_zero, 3));

  // Extreme values from a caller neither overflow nor wrap.
  const int32_t big[2] = {INT32_MAX, 1};
  const int32_t small[2] = {INT32_MIN, 1};
  // The difference INT32_MAX - INT32_MIN is 2^32 - 1, which does not fit in 32 bits even before
  // the factor 50, so the result is held at INT32_MAX.
  EXPECT_EQ(INT32_MAX, DiffSignature(big, small, 2));
}

// Every kernel set against the baseline, on sizes that leave vector tails.
TEST(ImageKernelsTest, SetsAgree) {
  const kernels::Kernels* avx2 = kernels::Avx2Kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2";
  const kernels::Kernels& base = kernels::BaselineKernels();
  // An AVX2 register holds 32 bytes: a row of 1920 fills 60 of them, rows of 67 and 33 leave 3 and
  // 1 bytes over, and a row of 5 never fills one.
  for (const Size& s : {Size{1920, 8}, Size{67, 33}, Size{33, 2}, Size{5, 5}, Size{40000, 3}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const size_t n = static_cast<size_t>(s.w) * s.h;
    const auto p = ScenePlane(s.w, s.h, 9);
    kernels::Sums a, b;
    base.luma_sums(p.data(), n, &a);
    avx2->luma_sums(p.data(), n, &b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));
    // Both sets get the same start values again, so nothing from the luminance sums can reach this
    // comparison.
    a = b = {255, 0, 0, 0};
    base.gradient_sums(p.data(), s.w, s.h, &a);
    avx2->gradient_sums(p.data(), s.w, s.h, &b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a)));

    // Bytes that sobel does not write stay 1 in both buffers. Its return value is compared too,
    // since the two sets must agree on more than the bitmap.
    std::vector<uint8_t> qa(n, 1), qb(n, 1);
    EXPECT_EQ(base.sobel(p.data(), s.w, s.h, qa.data()),
              avx2->sobel(p.data(), s.w, s.h, qb.data()));
    EXPECT_EQ(qa, qb);

    const auto frame = NoiseBytes(n + static_cast<size_t>(s.w + 1) * (s.h + 1), 4);
    // Chroma rows hold whole pairs, so an odd width is rounded up: 67 pixels need 68 bytes.
    const size_t stride = 2 * ((s.w + 1) / 2);
    std::vector<uint32_t> fa(n), fb(n);
    base.nv21_to_argb(frame.data(), frame.data() + n, stride, fa.data(), s.w, s.h);
    avx2->nv21_to_argb(frame.data(), frame.data() + n, stride, fb.data(), s.w, s.h);
    EXPECT_EQ(fa, fb);
    // The output needs (w / 2) * (h / 2) pixels, which is never above n / 4. For 5 x 5 that is 4
    // pixels in a vector of 7, and the unused ones must stay equal as well.
    std::vector<uint32_t> ha(n / 4 + 1), hb(n / 4 + 1);
    base.nv21_to_argb_half(frame.data(), frame.data() + n, stride, ha.data(), s.w, s.h);
    avx2->nv21_to_argb_half(frame.data(), frame.data() + n, stride, hb.data(), s.w, s.h);
    EXPECT_EQ(ha, hb);

    std::vector<uint8_t> da(n / 4 + 1), db(n / 4 + 1);
    base.downsample2(p.data(), s.w, s.h, da.data(), s.w / 2);
    avx2->downsample2(p.data(), s.w, s.h, db.data(), s.w / 2);
    EXPECT_EQ(da, db);

    std::vector<uint8_t> ra = p, rb = p;
    base.reverse8(ra.data(), n);
    avx2->reverse8(rb.data(), n);
    EXPECT_EQ(ra, rb);
    // An odd n leaves one last byte outside the 16-bit units: 67 * 33 = 2211 bytes make 1105
    // units, and the final byte must stay untouched.
    base.reverse16(reinterpret_cast<uint16_t*>(ra.data()), n / 2);
    avx2->reverse16(reinterpret_cast<uint16_t*>(rb.data()), n / 2);
    EXPECT_EQ(ra, rb);
    base.reverse_copy8(p.data(), ra.data(), n);
    avx2->reverse_copy8(p.data(), rb.data(), n);
    EXPECT_EQ(ra, rb);
    base.reverse_copy16(reinterpret_cast<const uint16_t*>(p.data()),
                        reinterpret_cast<uint16_t*>(ra.data()), n / 2);
    avx2->reverse_copy16(reinterpret_cast<const uint16_t*>(p.data()),
                         reinterpret_cast<uint16_t*>(rb.data()), n / 2);
    EXPECT_EQ(ra, rb);

    base.quantize(p.data(), ra.data(), static_cast<int>(n));
    avx2->quantize(p.data(), rb.data(), static_cast<int>(n));
    EXPECT_EQ(ra, rb);
    // signature_codes reads the rows above and below the one it codes, so it needs at least 3
    // rows; 33 x 2 is skipped. Clearing the outputs first keeps leftovers of the quantize step out
    // of the comparison.
    if (s.h >= 3) {
      std::fill(ra.begin(), ra.end(), 0);
      std::fill(rb.begin(), rb.end(), 0);
      const uint8_t* row = p.data() + s.w;
      base.signature_codes(row - s.w, row, row + s.w, s.w, ra.data());
      avx2->signature_codes(row - s.w, row, row + s.w, s.w, rb.data());
      EXPECT_EQ(ra, rb);
    }

    std::vector<uint8_t> sa(2 * n), sb(2 * n);
    base.nv21_to_rgb565(frame.data(), frame.data() + n, stride, sa.data(), s.w, s.h);
    avx2->nv21_to_rgb565(frame.data(), frame.data() + n, stride, sb.data(), s.w, s.h);
    EXPECT_EQ(sa, sb);

    // Two rows and one row of both pixel kinds.
    const auto pixels = NoiseBytes(8 * static_cast<size_t>(s.w), 5);
    const auto* argb = reinterpret_cast<const uint32_t*>(pixels.data());
    for (bool pair : {true, false}) {
      SCOPED_TRACE(pair ? "row pair" : "one row");
      // Room for two luma rows and one chroma row. For a width of 67 that is 134 + 68 = 202 of the
      // 203 bytes, the fixed 2 covering the chroma row's rounding to whole pairs.
      std::vector<uint8_t> ea(3 * static_cast<size_t>(s.w) + 2, 7), eb = ea;
      auto encode = [&](const kernels::Kernels& k, std::vector<uint8_t>& e, bool rgb565) {
        uint8_t* y0 = e.data();
        // A null second row stands for the last row of a frame with odd height. The chroma offset
        // stays at two rows, so the unused luma row must keep its fill of 7.
        uint8_t* y1 = pair ? y0 + s.w : nullptr;
        uint8_t* vu = y0 + 2 * s.w;
        if (rgb565) {
          k.rgb565_rows_to_nv21(pixels.data(), pair ? pixels.data() + 2 * s.w : nullptr, s.w, y0,
                                y1, vu);
        } else {
          k.argb_rows_to_nv21(argb, pair ? argb + s.w : nullptr, s.w, y0, y1, vu);
        }
      };
      for (bool rgb565 : {false, true}) {
        encode(base, ea, rgb565);
        encode(*avx2, eb, rgb565);
        EXPECT_EQ(ea, eb);
      }
    }

    // Quarter turns of bytes and pairs, with a stride wider than the rows.
    {
      // The turned image is h wide, so the output stride is h for bytes and 2 * h for pairs. With
      // a width of 67 there are 33 pairs, 66 bytes of each 67-byte row. The 64 extra bytes beyond
      // n are compared too.
      const int pw = s.w / 2;
      std::vector<uint8_t> oa(n + 64, 1), ob(n + 64, 1);
      base.rotate90_bytes(p.data(), s.w, oa.data(), s.h, s.w, s.h);
      avx2->rotate90_bytes(p.data(), s.w, ob.data(), s.h, s.w, s.h);
      EXPECT_EQ(oa, ob);
      base.rotate90_pairs(p.data(), s.w, oa.data(), 2 * s.h, pw, s.h);
      avx2->rotate90_pairs(p.data(), s.w, ob.data(), 2 * s.h, pw, s.h);
      EXPECT_EQ(oa, ob);
    }

    for (int shift = 1; shift <= 4; ++shift) {
      SCOPED_TRACE("shift " + std::to_string(shift));
      // Small planes can shrink to nothing, such as 5 >> 3 = 0. The extra byte keeps the vector
      // from being empty and must still be 3 in both.
      const size_t out = static_cast<size_t>(s.w >> shift) * (s.h >> shift) + 1;
      std::vector<uint8_t> pa(out, 3), pb(out, 3);
      base.downsample_pow2(p.data(), s.w, s.w, s.h, shift, pa.data(), s.w >> shift);
      avx2->downsample_pow2(p.data(), s.w, s.w, s.h, shift, pb.data(), s.w >> shift);
      EXPECT_EQ(pa, pb);
    }
  }
}

// Outputs of 16 MiB and more take the streaming-store path of the decoder.
TEST(ImageKernelsTest, LargeFrameDecodeAgrees) {
  const kernels::Kernels* avx2 = kernels::Avx2Kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2";
  // 2048 * 2050 pixels of 4 bytes are 16,793,600 bytes, two rows above the 16 MiB limit of
  // 16,777,216. A smaller height would leave that path untested.
  const int w = 2048, h = 2050;
  const size_t n = static_cast<size_t>(w) * h;
  const auto frame = NoiseBytes(n * 3 / 2, 6);
  std::vector<uint32_t> a(n), b(n);
  kernels::BaselineKernels().nv21_to_argb(frame.data(), frame.data() + n, w, a.data(), w, h);
  avx2->nv21_to_argb(frame.data(), frame.data() + n, w, b.data(), w, h);
  EXPECT_TRUE(a == b);
}

// The stretch of the edge bitmap for every greatest value and every value up
// to it, in every kernel set.
TEST(ImageKernelsTest, StretchIsExactForEveryValue) {
  // The baseline set is in the list in any case, so this test still checks something on a machine
  // without AVX2, where the two tests above are skipped.
  std::vector<const kernels::Kernels*> sets = {&kernels::BaselineKernels()};
  if (kernels::Avx2Kernels() != nullptr) sets.push_back(kernels::Avx2Kernels());
  for (const kernels::Kernels* set : sets) {
    SCOPED_TRACE(set->name);
    for (uint32_t m = 1; m <= 255; ++m) {
      // One interior row of m + 1 values: 0..m.
      const int w = static_cast<int>(m) + 3;
      // Three rows with one border column on each side leave just the middle row as interior, so
      // value v sits at index w + 1 + v.
      std::vector<uint8_t> q(3 * w, 0);
      for (uint32_t v = 0; v <= m; ++v) q[w + 1 + v] = static_cast<uint8_t>(v);
      set->stretch(q.data(), w, 3, m);
      for (uint32_t v = 0; v <= m; ++v) {
        // The stretch maps m / 4 and above to 255. With m = 10, v = 2 gives 2040 / 10 = 204, while
        // v = 3 gives 306 and is clamped.
        ASSERT_EQ(std::min(255u, 1020 * v / m), q[w + 1 + v]) << "m=" << m << " v=" << v;
      }
    }
  }
}

}  // namespace
}  // namespace velmiraph
