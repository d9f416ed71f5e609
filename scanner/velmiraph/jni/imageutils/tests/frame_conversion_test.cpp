/*
 * Checks colour conversion, rotation, mirroring and averaging of NV21 frames, first on tiny inputs
 * with results written out as constants and then on generated data compared with the reference::
 * functions. A frame here is w * h luma bytes followed by V, U byte pairs. The colour tests size
 * their buffers with Nv21FrameBytes, the rotation and mirror tests with Nv21GeometryBytes, and the
 * two differ at odd sizes. Tests share just constant sizes and helpers, so they can run in any
 * order.
 */
#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scanner/velmiraph/jni/imageutils/image_buffer.h"
#include "scanner/velmiraph/jni/imageutils/tests/reference_image.h"
#include "scanner/velmiraph/jni/imageutils/tests/test_frames.h"

namespace velmiraph {
namespace {

using testing::NoiseBytes;

struct Size {
  int w;
  int h;
};

// Feeds SCOPED_TRACE, so that a failure inside a loop over sizes says which size it came from.
std::string Name(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A w x h NV21 frame whose every pixel has the given Y, V and U.
std::vector<uint8_t> SolidFrame(int w, int h, uint8_t y, uint8_t v, uint8_t u) {
  std::vector<uint8_t> f(Nv21FrameBytes(w, h), y);
  // The luma fill above also covered the chroma bytes, which are now overwritten in pairs. The
  // bound k + 1 < f.size() keeps the second write of a pair inside the vector.
  for (size_t k = static_cast<size_t>(w) * h; k + 1 < f.size(); k += 2) {
    f[k] = v;
    f[k + 1] = u;
  }
  return f;
}

uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

// Each row goes through all three decoders, which must agree on the colour. Luma 3 and 16 both
// give black, and 235 gives 254 rather than 255 because the scaled value is cut, not rounded. For
// RGB565, (181, 115, 73) becomes 22, 28 and 9 after dropping 3, 2 and 3 low bits, which packs to
// 0xB389.
TEST(FrameConversionTest, ColourConstants) {
  struct Row {
    uint8_t y, v, u;
    uint32_t argb;
    uint16_t rgb565;
  };
  const Row rows[] = {
      {16, 128, 128, 0xFF000000u, 0x0000},
      {3, 128, 128, 0xFF000000u, 0x0000},
      {235, 128, 128, Argb(254, 254, 254), 0xFFFF},
      {255, 128, 128, Argb(255, 255, 255), 0xFFFF},
      {128, 160, 100, Argb(181, 115, 73), 0xB389},
      // R 260488 >> 10 = 254; G and B fall below 0 and clamp.
      {81, 240, 90, Argb(254, 0, 0), 0xF800},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.y) + "," + std::to_string(row.v) + "," + std::to_string(row.u));
    const auto frame = SolidFrame(2, 2, row.y, row.v, row.u);
    std::vector<uint32_t> argb(4);
    // This decoder takes luma and chroma as separate pointers. In a 2 x 2 frame the chroma starts
    // after 4 luma bytes; the other two decoders get just the start of the frame.
    ConvertYUV420SPToARGB8888(frame.data(), frame.data() + 4, argb.data(), 2, 2);
    EXPECT_EQ(std::vector<uint32_t>(4, row.argb), argb);
    std::vector<uint32_t> half(1);
    ConvertYUV420SPToARGB8888HalfSize(frame.data(), half.data(), 2, 2);
    EXPECT_EQ(row.argb, half[0]);
    std::vector<uint8_t> rgb565(8);
    ConvertYUV420SPToRGB565(frame.data(), rgb565.data(), 2, 2);
    // RGB565 output is a byte stream with the low byte first, so 0xB389 is stored as 0x89, 0xB3.
    EXPECT_EQ(row.rgb565 & 0xFF, rgb565[0]);
    EXPECT_EQ(row.rgb565 >> 8, rgb565[1]);
  }
}

// White has alpha 0 and the other colours alpha 255, so the expected values also show that alpha
// plays no part in the encoding.
TEST(FrameConversionTest, EncoderConstants) {
  struct Row {
    const char* name;
    uint32_t argb;
    uint8_t y, v, u;
  };
  const Row rows[] = {
      {"white", 0x00FFFFFFu, 235, 128, 128}, {"black", 0xFF000000u, 16, 128, 128},
      {"red", 0xFFFF0000u, 82, 240, 88},     {"green", 0xFF00FF00u, 144, 32, 52},
      {"blue", 0xFF0000FFu, 41, 108, 240},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint32_t> argb(4, row.argb);
    // The 0x77 fill is none of the expected values, so a byte the encoder misses shows up in the
    // comparison.
    std::vector<uint8_t> frame(6, 0x77);
    ConvertARGB8888ToYUV420SP(argb.data(), frame.data(), 2, 2);
    EXPECT_EQ((std::vector<uint8_t>{row.y, row.y, row.y, row.y, row.v, row.u}), frame);
  }
  // The same colours through RGB565 (exact in 5/6/5 bits).
  const uint16_t red565 = 0xF800;
  std::vector<uint8_t> rgb565(8);
  for (int k = 0; k < 4; ++k) {
    rgb565[2 * k] = red565 & 0xFF;
    rgb565[2 * k + 1] = red565 >> 8;
  }
  std::vector<uint8_t> frame(6);
  ConvertRGB565ToYUV420SP(rgb565.data(), frame.data(), 2, 2);
  EXPECT_EQ((std::vector<uint8_t>{82, 82, 82, 82, 240, 88}), frame);
}

// The list mixes even sizes with odd ones, where the last column or row has just part of a 2 x 2
// chroma block. 1 x 1 has no half-size output at all, and 3 x 0 has no pixels.
const Size kSizes[] = {{2, 2},     {4, 2},  {6, 4},   {34, 10}, {48, 6},
                       {640, 480}, {17, 3}, {31, 31}, {1, 1},   {3, 0}};

TEST(FrameConversionTest, DecodersMatchReference) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(Name(s));
    const int stride = static_cast<int>(Nv21ChromaStride(s.w));
    const auto frame = NoiseBytes(Nv21FrameBytes(s.w, s.h), 21);
    const size_t n = static_cast<size_t>(s.w) * s.h;
    std::vector<uint32_t> argb(n);
    ConvertYUV420SPToARGB8888(frame.data(), frame.data() + n, argb.data(), s.w, s.h);
    EXPECT_EQ(reference::Nv21ToArgb(frame, s.w, s.h, stride), argb);

    // Half-size output drops an odd last column or row: 17 x 3 gives 8 x 1 pixels.
    std::vector<uint32_t> half(static_cast<size_t>(s.w / 2) * (s.h / 2));
    ConvertYUV420SPToARGB8888HalfSize(frame.data(), half.data(), s.w, s.h);
    EXPECT_EQ(reference::Nv21ToArgbHalf(frame, s.w, s.h, stride), half);

    std::vector<uint8_t> rgb565(2 * n);
    ConvertYUV420SPToRGB565(frame.data(), rgb565.data(), s.w, s.h);
    EXPECT_EQ(reference::Nv21ToRgb565(frame, s.w, s.h, stride), rgb565);
  }
}

TEST(FrameConversionTest, EncodersMatchReferenceWithinFrameSize) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(Name(s));
    const size_t n = static_cast<size_t>(s.w) * s.h;
    const auto bytes = NoiseBytes(4 * n, 33);
    std::vector<uint32_t> argb(n);
    // The pixels are copied bytewise, which avoids reading a byte buffer through a uint32_t
    // pointer. The first 2 * n of the same bytes serve as RGB565 input below.
    for (size_t k = 0; k < n; ++k) std::memcpy(&argb[k], &bytes[4 * k], 4);
    // Exactly the frame size: odd sizes need their partial blocks too.
    std::vector<uint8_t> frame(Nv21FrameBytes(s.w, s.h), 0xAA);
    ConvertARGB8888ToYUV420SP(argb.data(), frame.data(), s.w, s.h);
    EXPECT_EQ(reference::ArgbToNv21(argb, s.w, s.h), frame);

    const std::vector<uint8_t> rgb565(bytes.begin(), bytes.begin() + 2 * n);
    // Without this reset, correct bytes left by the ARGB encoder could hide ones that the RGB565
    // encoder fails to write.
    std::fill(frame.begin(), frame.end(), 0xAA);
    ConvertRGB565ToYUV420SP(rgb565.data(), frame.data(), s.w, s.h);
    EXPECT_EQ(reference::Rgb565ToNv21(rgb565, s.w, s.h), frame);
  }
}

// At 5 x 3 the frame size rounds chroma up to 2 rows of 3 pairs, 12 bytes after 15 of luma. The
// geometry size is 22, equal to 5 * 3 * 3 / 2 cut down, so it has no room for those full chroma
// rows.
TEST(FrameConversionTest, FrameBytes) {
  EXPECT_EQ(6u, Nv21FrameBytes(2, 2));
  EXPECT_EQ(1920u * 1080 * 3 / 2, Nv21FrameBytes(1920, 1080));
  EXPECT_EQ(3u, Nv21FrameBytes(1, 1));
  EXPECT_EQ(15u + 12u, Nv21FrameBytes(5, 3));
  EXPECT_EQ(22u, Nv21GeometryBytes(5, 3));
}

TEST(FrameConversionTest, RotateFourByTwoByNinety) {
  // Y 0..7, then the two pairs (V0 U0) (V1 U1).
  const std::vector<uint8_t> in = {0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 110, 111};
  std::vector<uint8_t> out(12, 0xEE);
  ASSERT_TRUE(RotateYuvFrame(90, 4, 2, in.data(), out.data()));
  // 2 wide and 4 high: first row (in[4], in[0]); chroma pairs one per row.
  EXPECT_EQ((std::vector<uint8_t>{4, 0, 5, 1, 6, 2, 7, 3, 100, 101, 110, 111}), out);
}

// Only 0, 90 and 180 are accepted; 270, -90 and 45 must return false. The reference also receives
// the earlier output content, so bytes that a call should leave alone are compared as well.
TEST(FrameConversionTest, RotationMatchesReference) {
  for (const Size& s : {Size{4, 2}, Size{16, 8}, Size{18, 10}, Size{640, 480}, Size{30, 14},
                        Size{34, 66}, Size{5, 3}}) {
    for (int rotation : {0, 90, 180, 270, -90, 45}) {
      SCOPED_TRACE(Name(s) + " by " + std::to_string(rotation));
      const auto in = NoiseBytes(Nv21GeometryBytes(s.w, s.h), 8);
      const auto prior = NoiseBytes(in.size(), 9);
      std::vector<uint8_t> out = prior;
      const bool known = rotation == 0 || rotation == 90 || rotation == 180;
      EXPECT_EQ(known, RotateYuvFrame(rotation, s.w, s.h, in.data(), out.data()));
      EXPECT_EQ(reference::Rotate(rotation, s.w, s.h, in, prior), out);
    }
  }
}

TEST(FrameConversionTest, HalfTurnsAndMirrorsUndoThemselves) {
  for (const Size& s : {Size{4, 2}, Size{64, 36}, Size{642, 482}}) {
    SCOPED_TRACE(Name(s));
    const auto in = NoiseBytes(Nv21GeometryBytes(s.w, s.h), 12);
    std::vector<uint8_t> once(in.size()), twice(in.size());
    RotateYuvFrame(180, s.w, s.h, in.data(), once.data());
    // Guards the round trip: a rotation that merely copied its input would pass the check that two
    // half turns restore the frame.
    EXPECT_NE(in, once);
    RotateYuvFrame(180, s.w, s.h, once.data(), twice.data());
    EXPECT_EQ(in, twice);

    std::vector<uint8_t> mirrored = in;
    // Mirroring works in place, hence the copy, which leaves the input available for the reference
    // and for the final comparison.
    MirrorYuvFrameX(s.w, s.h, mirrored.data());
    EXPECT_EQ(reference::Mirror(s.w, s.h, in), mirrored);
    MirrorYuvFrameX(s.w, s.h, mirrored.data());
    EXPECT_EQ(in, mirrored);
  }
}

TEST(FrameConversionTest, MirrorMatchesReferenceOnOddSizes) {
  for (const Size& s : {Size{5, 3}, Size{7, 7}, Size{66, 2}, Size{1, 1}}) {
    SCOPED_TRACE(Name(s));
    auto frame = NoiseBytes(Nv21GeometryBytes(s.w, s.h), 13);
    const auto expected = reference::Mirror(s.w, s.h, frame);
    MirrorYuvFrameX(s.w, s.h, frame.data());
    EXPECT_EQ(expected, frame);
  }
}

// Wraps both planes in ImageBuffer views with stride equal to width. The input is copied to get a
// writable pointer, and the false flag leaves the memory to the vectors, which would otherwise be
// freed twice.
std::vector<uint8_t> Downsample(const std::vector<uint8_t>& in, int w, int h, int f) {
  const int ow = DownsampledSize(w, f), oh = DownsampledSize(h, f);
  std::vector<uint8_t> out(static_cast<size_t>(ow) * oh, 0xCD);
  std::vector<uint8_t> src = in;
  const ImageBuffer source(src.data(), w, h, w, false);
  const ImageBuffer dest(out.data(), ow, oh, ow, false);
  DownsampleAveraged(dest, source, f);
  return out;
}

// Averages are cut, not rounded: 0 + 1 + 2 + 4 = 7 gives 1, 101 / 4 gives 25, 35 / 4 gives 8 and
// 1019 / 4 gives 254. Factor 1 must return the plane unchanged.
TEST(FrameConversionTest, DownsampleFourByFour) {
  const std::vector<uint8_t> plane = {0, 1, 10,  20,   //
                                      2, 4, 30,  41,   //
                                      9, 9, 255, 255,  //
                                      9, 8, 255, 254};
  EXPECT_EQ((std::vector<uint8_t>{1, 25, 8, 254}), Downsample(plane, 4, 4, 2));
  EXPECT_EQ(plane, Downsample(plane, 4, 4, 1));
}

TEST(FrameConversionTest, DownsampleMatchesReference) {
  struct Row {
    int w, h, f;
  };
  // The rows include sides that the factor does not divide, such as 641 x 479 by 2 and 10 x 10 by
  // 3, and a factor greater than both sides, 5 x 3 by 8.
  for (const Row& r : {Row{640, 480, 2}, Row{641, 479, 2}, Row{7, 5, 2}, Row{10, 10, 3},
                       Row{9, 9, 4}, Row{5, 3, 8}, Row{100, 60, 4}, Row{1, 1, 2},
                       Row{203, 77, 4}, Row{530, 141, 8}, Row{64, 64, 16}, Row{33, 17, 1}}) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " by " + std::to_string(r.f));
    const auto plane = testing::ScenePlane(r.w, r.h, 17);
    EXPECT_EQ(reference::Downsample(plane, r.w, r.h, r.f), Downsample(plane, r.w, r.h, r.f));
  }
}

// The inner braces end each buffer's life inside the test, so its destructor has run before the
// borrowed array is read again.
TEST(ImageBufferTest, FreesOnlyOwnedData) {
  // Run under the address sanitizer this shows a leak or a double free.
  { const ImageBuffer owned(new uint8_t[16], 4, 4, 4, true); }
  uint8_t borrowed[16] = {};
  { const ImageBuffer view(borrowed, 4, 4, 4, false); }
  EXPECT_EQ(0, borrowed[0]);
}

}  // namespace
}  // namespace velmiraph
