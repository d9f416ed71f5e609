// Kernels built for AVX2 (this file alone is compiled with -mavx2); used only
// when the processor reports the feature.
#include <immintrin.h>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

#define KERNEL_NS avx2
#include "scanner/velmiraph/jni/imageutils/image_kernels_generic.inc"
#undef KERNEL_NS

namespace velmiraph::kernels::avx2 {
namespace {

constexpr int32_t Pack16(int lo, int hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                              static_cast<uint16_t>(lo));
}

// Colour terms per 32-bit lane; each lane of vu holds v - 128 in its low and
// u - 128 in its high 16 bits, so one madd gives a whole chroma term.
struct ChromaTerms {
  __m256i r, g, b;
};

inline ChromaTerms Terms(__m256i vu) {
  return {_mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(1634, 0))),
          _mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(-833, -400))),
          _mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(0, 2066)))};
}

// 1192 * (max(y, 16) - 16) for eight 32-bit lanes that hold max(y,16) - 16.
inline __m256i Luma(__m256i y32) {
  return _mm256_madd_epi16(y32, _mm256_set1_epi32(1192));
}

// Sixteen pixels from the luma terms of pixels 0-7 (c0) and 8-15 (c1) and
// their chroma terms; the 16-bit and 8-bit saturating packs perform the
// 0..262143 clamp after the shift by 10.
inline void Store16(uint32_t* out, __m256i c0, __m256i c1, const ChromaTerms& t0,
                    const ChromaTerms& t1) {
  const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.r), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.r), 10));
  const __m256i g = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.g), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.g), 10));
  const __m256i b = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.b), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.b), 10));
  // Per 128-bit lane, pixels 0-3 and 8-11 (low lane) or 4-7 and 12-15.
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
  const __m256i bg = _mm256_unpacklo_epi8(br, ga);
  const __m256i ra = _mm256_unpackhi_epi8(br, ga);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_unpackhi_epi16(bg, ra));
}

inline void ScalarPixel(const uint8_t* yrow, const uint8_t* crow, uint32_t* out, int i) {
  int r, g, b;
  ColourStep(yrow[i], crow[i & ~1], crow[(i & ~1) + 1], &r, &g, &b);
  out[i] = ToArgb8888(r, g, b);
}

void Nv21ToArgbFast(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                    uint32_t* argb, int w, int h) {
  const __m128i k16 = _mm_set1_epi8(16);
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i lo_pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i hi_pairs = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  const int vector_end = w & ~15;
  for (int j = 0; j < h; j += 2) {
    const int rows = j + 1 < h ? 2 : 1;
    const uint8_t* crow = chroma + (j >> 1) * chroma_stride;
    int i = 0;
    for (; i < vector_end; i += 16) {
      const __m256i vu = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(crow + i))),
          k128);
      const ChromaTerms t0 = Terms(_mm256_permutevar8x32_epi32(vu, lo_pairs));
      const ChromaTerms t1 = Terms(_mm256_permutevar8x32_epi32(vu, hi_pairs));
      for (int k = 0; k < rows; ++k) {
        const size_t row = static_cast<size_t>(j + k) * w;
        __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + row + i));
        yy = _mm_sub_epi8(_mm_max_epu8(yy, k16), k16);
        const __m256i c0 = Luma(_mm256_cvtepu8_epi32(yy));
        const __m256i c1 = Luma(_mm256_cvtepu8_epi32(_mm_srli_si128(yy, 8)));
        Store16(argb + row + i, c0, c1, t0, t1);
      }
    }
    for (int k = 0; k < rows; ++k) {
      const size_t row = static_cast<size_t>(j + k) * w;
      for (int x = i; x < w; ++x) ScalarPixel(y + row, crow, argb + row, x);
    }
  }
}

void Nv21ToArgbHalfFast(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                        uint32_t* argb, int w, int h) {
  const int ow = w / 2;
  const int oh = h / 2;
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i k16 = _mm256_set1_epi16(16);
  const __m256i k128 = _mm256_set1_epi16(128);
  const int vector_end = ow & ~15;
  for (int r = 0; r < oh; ++r) {
    const uint8_t* y0 = y + static_cast<size_t>(2 * r) * w;
    const uint8_t* y1 = y0 + w;
    const uint8_t* crow = chroma + r * chroma_stride;
    uint32_t* out = argb + static_cast<size_t>(r) * ow;
    int c = 0;
    for (; c < vector_end; c += 16) {
      const __m256i s0 = _mm256_maddubs_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y0 + 2 * c)), ones);
      const __m256i s1 = _mm256_maddubs_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y1 + 2 * c)), ones);
      __m256i yy = _mm256_srli_epi16(_mm256_add_epi16(s0, s1), 2);
      yy = _mm256_sub_epi16(_mm256_max_epi16(yy, k16), k16);
      const __m256i c0 = Luma(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(yy)));
      const __m256i c1 = Luma(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(yy, 1)));
      const __m256i vu0 = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(crow + 2 * c))),
          k128);
      const __m256i vu1 = _mm256_sub_epi16(
          _mm256_cvtepu8_epi16(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(crow + 2 * c + 16))),
          k128);
      Store16(out + c, c0, c1, Terms(vu0), Terms(vu1));
    }
    for (; c < ow; ++c) {
      const int luma = (y0[2 * c] + y0[2 * c + 1] + y1[2 * c] + y1[2 * c + 1]) >> 2;
      int rr, gg, bb;
      ColourStep(luma, crow[2 * c], crow[2 * c + 1], &rr, &gg, &bb);
      out[c] = ToArgb8888(rr, gg, bb);
    }
  }
}

}  // namespace
}  // namespace velmiraph::kernels::avx2

namespace velmiraph::kernels {

const Kernels* Avx2Kernels() {
  static constexpr Kernels kAvx2 = {
      "avx2",
      avx2::LumaSums,
      avx2::GradientSums,
      avx2::Sobel,
      avx2::Stretch,
      avx2::Nv21ToArgbFast,
      avx2::Nv21ToArgbHalfFast,
      avx2::Downsample2,
      avx2::Reverse8,
      avx2::Reverse16,
      avx2::ReverseCopy8,
      avx2::ReverseCopy16,
  };
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kAvx2 : nullptr;
}

}  // namespace velmiraph::kernels
