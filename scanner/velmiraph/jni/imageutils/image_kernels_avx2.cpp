// Kernels built for AVX2 (this file alone is compiled with -mavx2); used only
// when the processor reports the feature.
#include <immintrin.h>

#include <algorithm>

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


inline uint64_t HorizontalSum64(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) +
         static_cast<uint64_t>(_mm_extract_epi64(s, 1));
}

// Adds the eight 32-bit lanes of v (unsigned) into four 64-bit lanes.
inline __m256i Widen32(__m256i acc64, __m256i v) {
  acc64 = _mm256_add_epi64(acc64, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)));
  return _mm256_add_epi64(acc64, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(v, 1)));
}

inline uint8_t MinByte(__m256i v) {
  __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(m));
}

inline uint8_t MaxByte(__m256i v) {
  __m128i m = _mm_max_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(m));
}

inline uint16_t MinWord(__m256i v) {
  const __m128i m = _mm_min_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(m)));
}

inline uint16_t MaxWord(__m256i v) {
  // max(v) = 0xFFFF - min(0xFFFF - v)
  const __m256i inv = _mm256_xor_si256(v, _mm256_set1_epi16(-1));
  return static_cast<uint16_t>(0xFFFF - MinWord(inv));
}

void LumaSumsFast(const uint8_t* p, size_t n, Sums* sums) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i mn = _mm256_set1_epi8(-1);
  __m256i mx = zero;
  __m256i sum = zero;
  __m256i sq64 = zero;
  size_t i = 0;
  // 32-bit square sums gain at most 4 * 255^2 per lane and step.
  constexpr size_t kSteps = 4096;
  while (i + 32 <= n) {
    __m256i sq = zero;
    const size_t end = std::min(n & ~size_t{31}, i + 32 * kSteps);
    for (; i < end; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      mn = _mm256_min_epu8(mn, v);
      mx = _mm256_max_epu8(mx, v);
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
      const __m256i lo = _mm256_unpacklo_epi8(v, zero);
      const __m256i hi = _mm256_unpackhi_epi8(v, zero);
      sq = _mm256_add_epi32(sq, _mm256_add_epi32(_mm256_madd_epi16(lo, lo),
                                                  _mm256_madd_epi16(hi, hi)));
    }
    sq64 = Widen32(sq64, sq);
  }
  uint8_t min_value = MinByte(mn);
  uint8_t max_value = MaxByte(mx);
  uint64_t total = HorizontalSum64(sum);
  uint64_t squares = HorizontalSum64(sq64);
  for (; i < n; ++i) {
    const uint32_t v = p[i];
    min_value = std::min<uint8_t>(min_value, p[i]);
    max_value = std::max<uint8_t>(max_value, p[i]);
    total += v;
    squares += v * v;
  }
  sums->min = min_value;
  sums->max = max_value;
  sums->sum = total;
  sums->sum_of_squares = squares;
}

inline __m256i AbsDiff8(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

void GradientSumsFast(const uint8_t* p, int w, int h, Sums* sums) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i mn = _mm256_set1_epi16(static_cast<int16_t>(sums->min));
  __m256i mx = _mm256_set1_epi16(static_cast<int16_t>(sums->max));
  __m256i sum64 = zero;
  __m256i sq64 = zero;
  uint16_t tail_min = static_cast<uint16_t>(sums->min);
  uint16_t tail_max = static_cast<uint16_t>(sums->max);
  uint64_t tail_sum = sums->sum;
  uint64_t tail_sq = sums->sum_of_squares;
  const int vector_end = (w - 1) & ~31;  // columns 0..w-2, 32 at a time
  // Per step and lane: sums gain at most 4 * 510, squares 4 * 510^2.
  constexpr int kSteps = 1024;
  int steps = 0;
  __m256i sum = zero;
  __m256i sq = zero;
  for (int y = 1; y < h; ++y) {
    const uint8_t* above = p + static_cast<size_t>(y - 1) * w;
    const uint8_t* row = p + static_cast<size_t>(y) * w;
    int x = 0;
    for (; x < vector_end; x += 32) {
      const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + x + 1));
      const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
      const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 1));
      const __m256i d0 = AbsDiff8(a1, r1);
      const __m256i d1 = AbsDiff8(r0, r1);
      const __m256i g_lo =
          _mm256_add_epi16(_mm256_unpacklo_epi8(d0, zero), _mm256_unpacklo_epi8(d1, zero));
      const __m256i g_hi =
          _mm256_add_epi16(_mm256_unpackhi_epi8(d0, zero), _mm256_unpackhi_epi8(d1, zero));
      mn = _mm256_min_epu16(mn, _mm256_min_epu16(g_lo, g_hi));
      mx = _mm256_max_epu16(mx, _mm256_max_epu16(g_lo, g_hi));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_add_epi16(g_lo, g_hi), ones));
      sq = _mm256_add_epi32(sq, _mm256_add_epi32(_mm256_madd_epi16(g_lo, g_lo),
                                                 _mm256_madd_epi16(g_hi, g_hi)));
      if (++steps == kSteps) {
        sum64 = Widen32(sum64, sum);
        sq64 = Widen32(sq64, sq);
        sum = sq = zero;
        steps = 0;
      }
    }
    for (; x < w - 1; ++x) {
      const int a = above[x + 1] - row[x + 1];
      const int b = row[x] - row[x + 1];
      const uint32_t g = static_cast<uint32_t>((a < 0 ? -a : a) + (b < 0 ? -b : b));
      tail_min = std::min<uint16_t>(tail_min, static_cast<uint16_t>(g));
      tail_max = std::max<uint16_t>(tail_max, static_cast<uint16_t>(g));
      tail_sum += g;
      tail_sq += g * g;
    }
  }
  sum64 = Widen32(sum64, sum);
  sq64 = Widen32(sq64, sq);
  sums->min = std::min(tail_min, MinWord(mn));
  sums->max = std::max(tail_max, MaxWord(mx));
  sums->sum = tail_sum + HorizontalSum64(sum64);
  sums->sum_of_squares = tail_sq + HorizontalSum64(sq64);
}

uint8_t SobelFast(const uint8_t* p, int w, int h, uint8_t* q) {
  __m256i m = _mm256_setzero_si256();
  uint8_t tail_max = 0;
  // Interior columns 1..w-2, 16 at a time; loads reach x + 16.
  const int vector_end = w >= 18 ? 1 + ((w - 2) & ~15) : 1;
  for (int y = 1; y + 1 < h; ++y) {
    const uint8_t* up = p + static_cast<size_t>(y - 1) * w;
    const uint8_t* mid = up + w;
    const uint8_t* down = mid + w;
    uint8_t* out = q + static_cast<size_t>(y) * w;
    int x = 1;
    for (; x < vector_end; x += 16) {
      auto load = [](const uint8_t* s) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      };
      const __m256i u0 = load(up + x - 1), u1 = load(up + x), u2 = load(up + x + 1);
      const __m256i m0 = load(mid + x - 1), m2 = load(mid + x + 1);
      const __m256i d0 = load(down + x - 1), d1 = load(down + x), d2 = load(down + x + 1);
      const __m256i gx = _mm256_sub_epi16(
          _mm256_add_epi16(_mm256_add_epi16(u2, d2), _mm256_add_epi16(m2, m2)),
          _mm256_add_epi16(_mm256_add_epi16(u0, d0), _mm256_add_epi16(m0, m0)));
      const __m256i gy = _mm256_sub_epi16(
          _mm256_add_epi16(_mm256_add_epi16(d0, d2), _mm256_add_epi16(d1, d1)),
          _mm256_add_epi16(_mm256_add_epi16(u0, u2), _mm256_add_epi16(u1, u1)));
      const __m256i v = _mm256_srli_epi16(
          _mm256_max_epi16(_mm256_abs_epi16(gx), _mm256_abs_epi16(gy)), 2);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v),
                                             _mm256_extracti128_si256(v, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
      m = _mm256_max_epu8(m, _mm256_castsi128_si256(bytes));
    }
    for (; x + 1 < w; ++x) {
      const int gx = (up[x + 1] + 2 * mid[x + 1] + down[x + 1]) -
                     (up[x - 1] + 2 * mid[x - 1] + down[x - 1]);
      const int gy = (down[x - 1] + 2 * down[x] + down[x + 1]) -
                     (up[x - 1] + 2 * up[x] + up[x + 1]);
      const int ax = gx < 0 ? -gx : gx;
      const int ay = gy < 0 ? -gy : gy;
      const uint8_t v = static_cast<uint8_t>((ax > ay ? ax : ay) >> 2);
      out[x] = v;
      tail_max = std::max(tail_max, v);
    }
  }
  // Only the low 128 bits were ever filled.
  return std::max(tail_max, MaxByte(_mm256_inserti128_si256(m, _mm256_castsi256_si128(m), 1)));
}

// min(255, 1020 v / m) by table: every v of at least m / 4 gives 255, so only
// v < 64 needs the table, looked up 16 entries at a time.
void StretchFast(uint8_t* q, int w, int h, uint32_t m) {
  alignas(16) uint8_t table[64];
  for (uint32_t v = 0; v < 64; ++v) table[v] = static_cast<uint8_t>(std::min(255u, 1020 * v / m));
  auto part = [&](int k) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  };
  const __m256i t0 = part(0), t1 = part(1), t2 = part(2), t3 = part(3);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i k63 = _mm256_set1_epi8(63);
  const __m256i k16 = _mm256_set1_epi8(16), k32 = _mm256_set1_epi8(32), k48 = _mm256_set1_epi8(48);
  const int vector_end = w >= 34 ? 1 + ((w - 2) & ~31) : 1;
  for (int y = 1; y + 1 < h; ++y) {
    uint8_t* row = q + static_cast<size_t>(y) * w;
    int x = 1;
    for (; x < vector_end; x += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
      const __m256i idx = _mm256_and_si256(v, low4);
      const __m256i high = _mm256_andnot_si256(low4, v);  // v & 0xF0
      __m256i r = _mm256_shuffle_epi8(t0, idx);
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t1, idx), _mm256_cmpeq_epi8(high, k16));
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t2, idx), _mm256_cmpeq_epi8(high, k32));
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t3, idx), _mm256_cmpeq_epi8(high, k48));
      const __m256i small = _mm256_cmpeq_epi8(_mm256_min_epu8(v, k63), v);  // v < 64
      r = _mm256_or_si256(r, _mm256_andnot_si256(small, _mm256_set1_epi8(-1)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), r);
    }
    for (; x + 1 < w; ++x) row[x] = row[x] < 64 ? table[row[x]] : 255;
  }
}

}  // namespace
}  // namespace velmiraph::kernels::avx2

namespace velmiraph::kernels {

const Kernels* Avx2Kernels() {
  static constexpr Kernels kAvx2 = {
      "avx2",
      avx2::LumaSumsFast,
      avx2::GradientSumsFast,
      avx2::SobelFast,
      avx2::StretchFast,
      avx2::Nv21ToArgbFast,
      avx2::Nv21ToArgbHalfFast,
      avx2::Quantize,
      avx2::SignatureCodes,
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
