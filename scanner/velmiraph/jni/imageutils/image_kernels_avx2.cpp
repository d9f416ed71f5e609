// Kernels built for AVX2 (this file alone is compiled with -mavx2); used only
// when the processor reports the feature.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

// The include compiles under the name avx2, so its plain loops get this file's instruction set.
// The code below finishes with its EncodeRowsFrom, DownsamplePow2 and RotatePlane90, and the
// kernel table takes Quantize, SignatureCodes and the reversals from the same namespace.
#define KERNEL_NS avx2
#include "scanner/velmiraph/jni/imageutils/image_kernels_generic.inc"
#undef KERNEL_NS

namespace velmiraph::kernels::avx2 {
namespace {

// Both halves pass through uint16_t so that a negative low half cannot spread its sign into the
// high one: Pack16(-833, -400) gives 0xFE70FCBF.
constexpr int32_t Pack16(int lo, int hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                              static_cast<uint16_t>(lo));
}

// Colour terms per 32-bit lane; each lane of vu holds v - 128 in its low and
// u - 128 in its high 16 bits, so one madd gives a whole chroma term.
struct ChromaTerms {
  __m256i r, g, b;
};

// A zero coefficient removes the channel a colour does not depend on. With v = 255 and u = 128 a
// lane holds 127 and 0, so red gets 127 * 1634 = 207518, green -105791 and blue 0.
inline ChromaTerms Terms(__m256i vu) {
  return {_mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(1634, 0))),
          _mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(-833, -400))),
          _mm256_madd_epi16(vu, _mm256_set1_epi32(Pack16(0, 2066)))};
}

// 1192 * (max(y, 16) - 16) for eight 32-bit lanes that hold max(y,16) - 16.
inline __m256i Luma(__m256i y32) { return _mm256_madd_epi16(y32, _mm256_set1_epi32(1192)); }

// Sixteen pixels from the luma terms of pixels 0-7 (c0) and 8-15 (c1) and
// their chroma terms; the 16-bit and 8-bit saturating packs perform the
// 0..262143 clamp after the shift by 10.
inline void Store16(uint32_t* out, __m256i c0, __m256i c1, const ChromaTerms& t0,
                    const ChromaTerms& t1) {
  // The shift comes before the packs, so the largest red, (1192 * 239 + 1634 * 127) >> 10 = 480,
  // passes the 16-bit pack unchanged and a negative sum stays negative. The byte pack then turns
  // 480 into 255 and negatives into 0.
  const __m256i r = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.r), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.r), 10));
  const __m256i g = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.g), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.g), 10));
  const __m256i b = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c0, t0.b), 10),
                                       _mm256_srai_epi32(_mm256_add_epi32(c1, t1.b), 10));
  // Per 128-bit lane, pixels 0-3 and 8-11 (low lane) or 4-7 and 12-15.
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i ga = _mm256_packus_epi16(g, _mm256_set1_epi16(255));
  // These unpacks work inside each lane, as the packs did, and so undo their reordering: the first
  // store gets pixels 0-3 and 4-7, the second 8-11 and 12-15, as bytes B, G, R, A, without a
  // permute.
  const __m256i bg = _mm256_unpacklo_epi8(br, ga);
  const __m256i ra = _mm256_unpackhi_epi8(br, ga);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bg, ra));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_unpackhi_epi16(bg, ra));
}

// Clearing the low bit of i finds the V byte of the pair that two pixels share: pixels 4 and 5
// both read crow[4] and crow[5]. With an odd width the last pixel still reads a whole pair, so the
// chroma row must hold w + 1 bytes.
inline void ScalarPixel(const uint8_t* yrow, const uint8_t* crow, uint32_t* out, int i) {
  int r, g, b;
  ColourStep(yrow[i], crow[i & ~1], crow[(i & ~1) + 1], &r, &g, &b);
  out[i] = ToArgb8888(r, g, b);
}

// One channel of 16 pixels in 16-bit lanes. With K the pixel's chroma term
// split as K = 1024 q + r (0 <= r < 1024) and y = max(Y, 16) - 16:
// (1192 y + K) >> 10 = y + q + ((168 y + r) >> 10), where 168 y + r < 2^16.
// The signed-to-unsigned byte pack afterwards is the 0..262143 clamp.
inline __m256i Channel16(__m256i y, __m256i y168, __m256i q, __m256i r) {
  // The shift is logical because 168 y + r can reach 168 * 239 + 1023 = 41175, which a signed lane
  // would read as negative. For y = 100 and K = -5000, q is -5 and r is 120, so 100 - 5 + (16920
  // >> 10) = 111, the same as (119200 - 5000) >> 10.
  return _mm256_add_epi16(_mm256_add_epi16(y, q), _mm256_srli_epi16(_mm256_add_epi16(y168, r), 10));
}

// q and r of one chroma term for 16 pairs, each repeated for the two
// pixels of its pair: lo covers pixels 0-7 and 16-23, hi 8-15 and 24-31.
struct SplitTerm {
  __m256i q_lo, q_hi, r_lo, r_hi;
};

inline SplitTerm Split(__m256i k_lo, __m256i k_hi) {
  // The mask and the arithmetic shift belong together: the shift rounds down and the mask gives
  // the distance from there, so r stays within 0..1023 for negative terms as well.
  const __m256i mask = _mm256_set1_epi32(1023);
  const __m256i q = _mm256_packs_epi32(_mm256_srai_epi32(k_lo, 10), _mm256_srai_epi32(k_hi, 10));
  const __m256i r = _mm256_packus_epi32(_mm256_and_si256(k_lo, mask), _mm256_and_si256(k_hi, mask));
  // The packs left the sixteen pairs in order, 0-7 and 8-15 by lane; unpacking a register with
  // itself doubles each value for the two pixels of its pair.
  return {_mm256_unpacklo_epi16(q, q), _mm256_unpackhi_epi16(q, q), _mm256_unpacklo_epi16(r, r),
          _mm256_unpackhi_epi16(r, r)};
}

// Outputs past this size bypass the cache: they would not stay in it, and
// streaming stores save reading every line before it is written.
constexpr size_t kStreamBytes = 16 << 20;

inline void ScalarRgb565(const uint8_t* yrow, const uint8_t* crow, uint8_t* out, int i) {
  int r, g, b;
  ColourStep(yrow[i], crow[i & ~1], crow[(i & ~1) + 1], &r, &g, &b);
  const uint16_t v = ToRgb565(r, g, b);
  out[2 * i] = static_cast<uint8_t>(v & 0xFF);
  out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}

// 16 RGB565 values from bytes of channels in 16-bit lanes.
inline __m256i Pack565(__m256i r16, __m256i g16, __m256i b16) {
  // Blue needs no mask because a byte shifted right by 3 is at most 31. With r = 255, g = 128 and
  // b = 8 the parts are 0xF800, 0x0400 and 1, together 0xFC01.
  const __m256i hi5 = _mm256_set1_epi16(0xF8);
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r16, hi5), 8),
                      _mm256_slli_epi16(_mm256_and_si256(g16, _mm256_set1_epi16(0xFC)), 3)),
      _mm256_srli_epi16(b16, 3));
}

// Selects the store step of Nv21Rows at compile time. kArgbStream needs aligned output and a fence
// afterwards; Nv21ToArgbFast sees to both.
enum class Output { kArgb, kArgbStream, kRgb565 };

// Takes luma rows two at a time because they share one chroma row, whose terms are computed once
// for both. Luma and output rows are packed at w pixels; the chroma rows alone have a stride. dst
// is viewed as both pixel types, but just the view that fits kOut is used.
template <Output kOut>
void Nv21Rows(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride, void* dst, int w,
              int h) {
  constexpr bool kStream = kOut == Output::kArgbStream;
  uint32_t* argb = static_cast<uint32_t*>(dst);
  uint8_t* rgb565 = static_cast<uint8_t*>(dst);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k16 = _mm256_set1_epi8(16);
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i k168 = _mm256_set1_epi16(168);
  const __m256i alpha = _mm256_set1_epi8(-1);
  const __m256i coeff_r = _mm256_set1_epi32(Pack16(1634, 0));
  const __m256i coeff_g = _mm256_set1_epi32(Pack16(-833, -400));
  const __m256i coeff_b = _mm256_set1_epi32(Pack16(0, 2066));
  const int vector_end = w & ~31;
  for (int j = 0; j < h; j += 2) {
    // A last row without a partner still has its own chroma row: h = 5 ends with j = 4, one luma
    // row and chroma row 2.
    const int rows = j + 1 < h ? 2 : 1;
    const uint8_t* crow = chroma + (j >> 1) * chroma_stride;
    int i = 0;
    for (; i < vector_end; i += 32) {
      // Sixteen V,U pairs fill 32 bytes and serve 32 pixels, so the pixel index i is also the byte
      // offset into the chroma row.
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(crow + i));
      // (v, u) per 32-bit lane: pairs 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
      const __m256i vu_lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(c, zero), k128);
      const __m256i vu_hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(c, zero), k128);
      const SplitTerm tr =
          Split(_mm256_madd_epi16(vu_lo, coeff_r), _mm256_madd_epi16(vu_hi, coeff_r));
      const SplitTerm tg =
          Split(_mm256_madd_epi16(vu_lo, coeff_g), _mm256_madd_epi16(vu_hi, coeff_g));
      const SplitTerm tb =
          Split(_mm256_madd_epi16(vu_lo, coeff_b), _mm256_madd_epi16(vu_hi, coeff_b));
      for (int k = 0; k < rows; ++k) {
        const size_t row = static_cast<size_t>(j + k) * w;
        // The saturating subtraction gives max(Y, 16) - 16 in one step: 10 becomes 0 and 235
        // becomes 219.
        const __m256i yy = _mm256_subs_epu8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + row + i)), k16);
        const __m256i y_lo = _mm256_unpacklo_epi8(yy, zero);
        const __m256i y_hi = _mm256_unpackhi_epi8(yy, zero);
        // Products up to 168 * 239 = 40152 overflow a signed lane, but the low 16 bits kept here
        // are right when read as unsigned, as Channel16 does.
        const __m256i m_lo = _mm256_mullo_epi16(y_lo, k168);
        const __m256i m_hi = _mm256_mullo_epi16(y_hi, k168);
        // The pack works by lane and so undoes the lane split of the unpacks: r8 holds pixels 0 to
        // 31 in order.
        const __m256i r8 = _mm256_packus_epi16(Channel16(y_lo, m_lo, tr.q_lo, tr.r_lo),
                                               Channel16(y_hi, m_hi, tr.q_hi, tr.r_hi));
        const __m256i g8 = _mm256_packus_epi16(Channel16(y_lo, m_lo, tg.q_lo, tg.r_lo),
                                               Channel16(y_hi, m_hi, tg.q_hi, tg.r_hi));
        const __m256i b8 = _mm256_packus_epi16(Channel16(y_lo, m_lo, tb.q_lo, tb.r_lo),
                                               Channel16(y_hi, m_hi, tb.q_hi, tb.r_hi));
        if constexpr (kOut == Output::kRgb565) {
          // Pixels 0-7 | 16-23 and 8-15 | 24-31.
          const __m256i v_lo =
              Pack565(_mm256_unpacklo_epi8(r8, zero), _mm256_unpacklo_epi8(g8, zero),
                      _mm256_unpacklo_epi8(b8, zero));
          const __m256i v_hi =
              Pack565(_mm256_unpackhi_epi8(r8, zero), _mm256_unpackhi_epi8(g8, zero),
                      _mm256_unpackhi_epi8(b8, zero));
          __m256i* out = reinterpret_cast<__m256i*>(rgb565 + 2 * (row + i));
          // 0x20 joins the two low lanes, pixels 0-15, and 0x31 the two high lanes, pixels 16-31.
          _mm256_storeu_si256(out, _mm256_permute2x128_si256(v_lo, v_hi, 0x20));
          _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(v_lo, v_hi, 0x31));
          continue;
        }
        const __m256i bg_lo = _mm256_unpacklo_epi8(b8, g8);
        const __m256i bg_hi = _mm256_unpackhi_epi8(b8, g8);
        const __m256i ra_lo = _mm256_unpacklo_epi8(r8, alpha);
        const __m256i ra_hi = _mm256_unpackhi_epi8(r8, alpha);
        const __m256i p0 = _mm256_unpacklo_epi16(bg_lo, ra_lo);  // 0-3 | 16-19
        const __m256i p1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);  // 4-7 | 20-23
        const __m256i p2 = _mm256_unpacklo_epi16(bg_hi, ra_hi);  // 8-11 | 24-27
        const __m256i p3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);  // 12-15 | 28-31
        if constexpr (kStream) {
          __m128i* out = reinterpret_cast<__m128i*>(argb + row + i);
          // Storing the low lanes of p0 to p3 before their high lanes writes pixels 0 to 31 at
          // rising addresses without a permute. 128-bit streaming stores ask for 16-byte
          // alignment, where 256-bit ones would ask for 32.
          _mm_stream_si128(out, _mm256_castsi256_si128(p0));
          _mm_stream_si128(out + 1, _mm256_castsi256_si128(p1));
          _mm_stream_si128(out + 2, _mm256_castsi256_si128(p2));
          _mm_stream_si128(out + 3, _mm256_castsi256_si128(p3));
          _mm_stream_si128(out + 4, _mm256_extracti128_si256(p0, 1));
          _mm_stream_si128(out + 5, _mm256_extracti128_si256(p1, 1));
          _mm_stream_si128(out + 6, _mm256_extracti128_si256(p2, 1));
          _mm_stream_si128(out + 7, _mm256_extracti128_si256(p3, 1));
        } else {
          __m256i* out = reinterpret_cast<__m256i*>(argb + row + i);
          _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
          _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
          _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
          _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
        }
      }
    }
    // i still holds vector_end here, so w = 100 leaves columns 96 to 99, and a width below 32 is
    // decoded entirely in this loop.
    for (int k = 0; k < rows; ++k) {
      const size_t row = static_cast<size_t>(j + k) * w;
      for (int x = i; x < w; ++x) {
        if constexpr (kOut == Output::kRgb565) {
          ScalarRgb565(y + row, crow, rgb565 + 2 * row, x);
        } else {
          ScalarPixel(y + row, crow, argb + row, x);
        }
      }
    }
  }
}

void Nv21ToArgbFast(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride, uint32_t* argb,
                    int w, int h) {
  // Streaming needs every row's vector stores 16-byte aligned.
  const bool stream = static_cast<size_t>(w) * h * 4 >= kStreamBytes && w % 4 == 0 &&
                      (reinterpret_cast<uintptr_t>(argb) & 15) == 0;
  // Steps advance by 32 pixels, so an aligned start and a width divisible by 4 keep the stores of
  // each row aligned. At 4 bytes a pixel, 2048 x 2048 just reaches the threshold. Ordinary stores
  // give the same pixels.
  if (stream) {
    Nv21Rows<Output::kArgbStream>(y, chroma, chroma_stride, argb, w, h);
    // Streaming stores are weakly ordered. The fence makes them visible before any store that
    // follows, such as a flag telling another thread that the picture is ready.
    _mm_sfence();
  } else {
    Nv21Rows<Output::kArgb>(y, chroma, chroma_stride, argb, w, h);
  }
}

void Nv21ToRgb565Fast(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                      uint8_t* rgb565, int w, int h) {
  Nv21Rows<Output::kRgb565>(y, chroma, chroma_stride, rgb565, w, h);
}

// Each output pixel covers a 2 x 2 luma block and the one V,U pair of that block, so chroma is not
// repeated and goes straight to Store16. An odd last column or row gives no output: w = 7 yields 3
// pixels a row, though luma rows still step by the full w.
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
      // maddubs with ones adds neighbouring bytes, at most 510 a lane and 1020 after both rows, so
      // nothing saturates. The later shift truncates like the scalar tail: 10, 11, 11, 11 give 43
      // >> 2 = 10.
      const __m256i s0 = _mm256_maddubs_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y0 + 2 * c)), ones);
      const __m256i s1 = _mm256_maddubs_epi16(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y1 + 2 * c)), ones);
      __m256i yy = _mm256_srli_epi16(_mm256_add_epi16(s0, s1), 2);
      // The limit of 16 applies to the average, not to each sample, which matches what ColourStep
      // does with the tail's luma.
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

// Folds the register in half until byte 0 holds the minimum of all 32. The shifts bring in zeros,
// which would win a minimum, but these stay in upper bytes that no later fold moves into byte 0.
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

// Vector accumulators take whole groups of 32 bytes and a scalar tail the rest. The result
// replaces what sums held, unlike in GradientSumsFast, and n = 0 leaves min 255, max 0 and both
// totals 0.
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
    // Ends a batch after 4096 steps, when a lane of sq holds at most 4096 * 4 * 65025 =
    // 1065369600, below 2^32, so that Widen32 can empty it in time. i stays a multiple of 32, so
    // the last batch stops exactly where the tail begins: 96 for n = 100.
    const size_t end = std::min(n & ~size_t{31}, i + 32 * kSteps);
    for (; i < end; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      mn = _mm256_min_epu8(mn, v);
      mx = _mm256_max_epu8(mx, v);
      // Against zero, sad adds each run of eight bytes straight into a 64-bit lane, so this total
      // needs no batches.
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
      const __m256i lo = _mm256_unpacklo_epi8(v, zero);
      const __m256i hi = _mm256_unpackhi_epi8(v, zero);
      sq = _mm256_add_epi32(sq,
                            _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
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

// At least one of the two saturating differences is zero, so the OR yields the other: 10 and 30
// give 0 | 20 = 20.
inline __m256i AbsDiff8(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// Measures |above[x + 1] - row[x + 1]| + |row[x] - row[x + 1]|, at most 510, at each position. The
// given min and max, which must fit 16 bits, seed both the vector and the scalar side, but the
// given totals seed the scalar side alone so that they count once. With a single row or column
// there is no position and sums keeps its values.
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
  // A step reads one byte past its last column, which is still in the row: w = 65 gives 64, and
  // the last step loads columns 33 to 64.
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
      sq = _mm256_add_epi32(
          sq, _mm256_add_epi32(_mm256_madd_epi16(g_lo, g_lo), _mm256_madd_epi16(g_hi, g_hi)));
      // Steps are counted across row ends, so a narrow picture is not widened after each row. 1024
      // steps bring a square lane to at most 1024 * 4 * 260100 = 1065369600. The Widen32 calls
      // after the loops add what is left.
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

// Sobel in two passes per row, through column sums kept in 16 bits:
// V = up + 2 mid + down and D = down - up, so Gx = V[x+1] - V[x-1] and
// Gy = D[x-1] + 2 D[x] + D[x+1]. Each source byte is widened once per row.
uint8_t SobelFast(const uint8_t* p, int w, int h, uint8_t* q) {
  // The column sums live on the stack, so a row is cut into passes. A pass also needs the sums of
  // one column on either side, at most 1026 values, and neighbouring passes compute two columns
  // twice.
  constexpr int kChunk = 1024;  // output columns per pass
  alignas(32) int16_t vsum[kChunk + 32];
  alignas(32) int16_t dsum[kChunk + 32];
  __m256i m = _mm256_setzero_si256();
  uint8_t tail_max = 0;
  auto widen = [](const uint8_t* s) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  };
  auto load16 = [](const int16_t* s) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  };
  // Rows 0 and h - 1 are left unwritten. With fewer than 3 rows or columns nothing is written and
  // the result is 0.
  for (int y = 1; y + 1 < h; ++y) {
    const uint8_t* up = p + static_cast<size_t>(y - 1) * w;
    const uint8_t* mid = up + w;
    const uint8_t* down = mid + w;
    uint8_t* out = q + static_cast<size_t>(y) * w;
    for (int x0 = 1; x0 + 1 < w; x0 += kChunk) {
      // w = 2000 gives one pass for columns 1 to 1024 and one of 1999 - 1025 = 974 for columns
      // 1025 to 1998, which keeps the last border column out.
      const int count = std::min(kChunk, w - 1 - x0);  // outputs x0 .. x0 + count - 1
      const int n = count + 2;                         // sums of columns x0 - 1 .. x0 + count
      const int base = x0 - 1;
      int c = 0;
      for (; c + 16 <= n; c += 16) {
        const __m256i u = widen(up + base + c);
        const __m256i md = widen(mid + base + c);
        const __m256i d = widen(down + base + c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(vsum + c),
                           _mm256_add_epi16(_mm256_add_epi16(u, d), _mm256_add_epi16(md, md)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(dsum + c), _mm256_sub_epi16(d, u));
      }
      for (; c < n; ++c) {
        vsum[c] = static_cast<int16_t>(up[base + c] + 2 * mid[base + c] + down[base + c]);
        dsum[c] = static_cast<int16_t>(down[base + c] - up[base + c]);
      }
      int k = 0;
      for (; k + 16 <= count; k += 16) {
        const __m256i gx = _mm256_sub_epi16(load16(vsum + k + 2), load16(vsum + k));
        const __m256i d1 = load16(dsum + k + 1);
        const __m256i gy = _mm256_add_epi16(
            _mm256_add_epi16(load16(dsum + k), load16(dsum + k + 2)), _mm256_add_epi16(d1, d1));
        // Either gradient is at most 4 * 255 = 1020 in size, so after the shift it fits a byte and
        // the pack never clips. A vertical edge from 0 to 200 gives Gx = 800 and strength 200.
        const __m256i v =
            _mm256_srli_epi16(_mm256_max_epi16(_mm256_abs_epi16(gx), _mm256_abs_epi16(gy)), 2);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0 + k), bytes);
        // The cast leaves the upper half of its register undefined, so m is meaningful in its low
        // half alone. The return copies that half over the upper one before MaxByte looks at all
        // 32 bytes.
        m = _mm256_max_epu8(m, _mm256_castsi128_si256(bytes));
      }
      for (; k < count; ++k) {
        const int gx = vsum[k + 2] - vsum[k];
        const int gy = dsum[k] + 2 * dsum[k + 1] + dsum[k + 2];
        const int ax = gx < 0 ? -gx : gx;
        const int ay = gy < 0 ? -gy : gy;
        const uint8_t v = static_cast<uint8_t>((ax > ay ? ax : ay) >> 2);
        out[x0 + k] = v;
        tail_max = std::max(tail_max, v);
      }
    }
  }
  // Only the low 128 bits were ever filled.
  return std::max(tail_max, MaxByte(_mm256_inserti128_si256(m, _mm256_castsi256_si128(m), 1)));
}

// min(255, 1020 v / m) by table: every v of at least m / 4 gives 255, so only
// v < 64 needs the table, looked up 16 entries at a time.
void StretchFast(uint8_t* q, int w, int h, uint32_t m) {
  alignas(16) uint8_t table[64];
  // Relies on m being at most 255, as SobelFast returns it: v = 64 then gives 65280 / m, at least
  // 256. With m = 200, v = 30 maps to 30600 / 200 = 153 and v = 50 upward to 255.
  for (uint32_t v = 0; v < 64; ++v) table[v] = static_cast<uint8_t>(std::min(255u, 1020 * v / m));
  // shuffle_epi8 looks up inside each lane, so a 16-entry part of the table has to be present in
  // both.
  auto part = [&](int k) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(table + 16 * k)));
  };
  const __m256i t0 = part(0), t1 = part(1), t2 = part(2), t3 = part(3);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i k63 = _mm256_set1_epi8(63);
  const __m256i k16 = _mm256_set1_epi8(16), k32 = _mm256_set1_epi8(32), k48 = _mm256_set1_epi8(48);
  // Takes whole groups of 32 interior columns from column 1 on, so neither border column is
  // touched: w = 100 gives 97, and columns 97 and 98 go to the scalar loop.
  const int vector_end = w >= 34 ? 1 + ((w - 2) & ~31) : 1;
  for (int y = 1; y + 1 < h; ++y) {
    uint8_t* row = q + static_cast<size_t>(y) * w;
    int x = 1;
    for (; x < vector_end; x += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
      const __m256i idx = _mm256_and_si256(v, low4);
      const __m256i high = _mm256_andnot_si256(low4, v);  // v & 0xF0
      // The low nibble indexes all four parts and the high nibble picks one: v = 0x25 takes entry
      // 5 of t2, which is table[37]. Bytes of 64 and more get a meaningless value here, which the
      // OR with 255 below overwrites.
      __m256i r = _mm256_shuffle_epi8(t0, idx);
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t1, idx), _mm256_cmpeq_epi8(high, k16));
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t2, idx), _mm256_cmpeq_epi8(high, k32));
      r = _mm256_blendv_epi8(r, _mm256_shuffle_epi8(t3, idx), _mm256_cmpeq_epi8(high, k48));
      // AVX2 has no unsigned byte comparison, so the test is min(v, 63) == v.
      const __m256i small = _mm256_cmpeq_epi8(_mm256_min_epu8(v, k63), v);  // v < 64
      r = _mm256_or_si256(r, _mm256_andnot_si256(small, _mm256_set1_epi8(-1)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), r);
    }
    for (; x + 1 < w; ++x) row[x] = row[x] < 64 ? table[row[x]] : 255;
  }
}

// Source rows are taken as packed, w bytes apart, while the output has its own stride. An odd last
// column or row is ignored; DownsampleAveraged fills the blocks it belongs to.
void Downsample2Fast(const uint8_t* in, int w, int h, uint8_t* out, int out_stride) {
  const int ow = w / 2;
  const __m256i ones = _mm256_set1_epi8(1);
  const int vector_end = ow & ~31;
  for (int oy = 0; oy < h / 2; ++oy) {
    const uint8_t* r0 = in + static_cast<size_t>(2 * oy) * w;
    const uint8_t* r1 = r0 + w;
    uint8_t* o = out + static_cast<size_t>(oy) * out_stride;
    int ox = 0;
    for (; ox < vector_end; ox += 32) {
      auto pair_sums = [&](const uint8_t* row, int offset) {
        return _mm256_maddubs_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * ox + offset)), ones);
      };
      const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(pair_sums(r0, 0), pair_sums(r1, 0)), 2);
      const __m256i b =
          _mm256_srli_epi16(_mm256_add_epi16(pair_sums(r0, 32), pair_sums(r1, 32)), 2);
      // The pack yields the quarters a low, b low, a high, b high; 0xD8 swaps the middle two into
      // output order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + ox), packed);
    }
    for (; ox < ow; ++ox) {
      o[ox] =
          static_cast<uint8_t>((r0[2 * ox] + r0[2 * ox + 1] + r1[2 * ox] + r1[2 * ox + 1]) >> 2);
    }
  }
}


// Sixteen pixels as 16-bit lanes of each channel.
struct Planar16 {
  __m256i r, g, b;
};

// Pixels 0-15 in order of sixteen little-endian RGB565 values.
inline Planar16 Rgb565Planar(const uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i r5 = _mm256_srli_epi16(v, 11);
  const __m256i g6 = _mm256_and_si256(_mm256_srli_epi16(v, 5), _mm256_set1_epi16(0x3F));
  const __m256i b5 = _mm256_and_si256(v, _mm256_set1_epi16(0x1F));
  // Repeating the top bits in the free low ones stretches the value to the full byte range: 31
  // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
  return {_mm256_or_si256(_mm256_slli_epi16(r5, 3), _mm256_srli_epi16(r5, 2)),
          _mm256_or_si256(_mm256_slli_epi16(g6, 2), _mm256_srli_epi16(g6, 4)),
          _mm256_or_si256(_mm256_slli_epi16(b5, 3), _mm256_srli_epi16(b5, 2))};
}

// The encoder's sums of sixteen pixels in 16-bit lanes, shifted: every sum
// fits 16 bits, Y's below 2^16 (unsigned), V's and U's within +-28688.
struct Shares16 {
  __m256i y, v, u;
};

inline Shares16 Finish(__m256i y, __m256i v, __m256i u) {
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i k32 = _mm256_set1_epi16(32);
  // Y takes a logical shift because its sum may pass 32767; V and U are signed and need the
  // arithmetic one. A share of 32 is neutral, so four grey pixels add up to 128. Pure red gives
  // ((28560 + 128) >> 10) + 32 = 60 for V, or 240 for a whole block.
  return {_mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(y, k128), 8), _mm256_set1_epi16(16)),
          _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(v, k128), 10), k32),
          _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(u, k128), 10), k32)};
}

// Pixels 0-3, 8-11 | 4-7, 12-15 of sixteen 0xAARRGGBB values, straight from
// their bytes B, G, R, A: maddubs gives each pixel's (B, G) and (R, A) terms,
// hadd joins them. 129 G does not fit a signed byte: it is 64 G + 65 G.
inline Shares16 ArgbShares(const uint32_t* p) {
  // The fourth byte stays zero, so alpha has no effect. The casts keep a negative factor from
  // spreading into the bytes above it.
  auto coeff = [](int b, int g, int r) {
    return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint8_t>(b) |
                                                  (static_cast<uint8_t>(g) << 8) |
                                                  (static_cast<uint8_t>(r) << 16)));
  };
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
  const __m256i cy = coeff(25, 64, 66);
  const __m256i cg = coeff(0, 65, 0);
  const __m256i cv = coeff(-18, -94, 112);
  const __m256i cu = coeff(112, -74, -38);
  auto luma = [&](__m256i x) {
    // Neither maddubs saturates, as the sums reach at most 89 * 255 = 22695 and 65 * 255 = 16575.
    // Added together they may pass 32767, but this add wraps, so the bits stay right for the
    // unsigned shift in Finish.
    return _mm256_add_epi16(_mm256_maddubs_epi16(x, cy), _mm256_maddubs_epi16(x, cg));
  };
  return Finish(_mm256_hadd_epi16(luma(a), luma(b)),
                _mm256_hadd_epi16(_mm256_maddubs_epi16(a, cv), _mm256_maddubs_epi16(b, cv)),
                _mm256_hadd_epi16(_mm256_maddubs_epi16(a, cu), _mm256_maddubs_epi16(b, cu)));
}

inline Shares16 Encode16(const Planar16& p) {
  auto mul = [](__m256i x, int c) { return _mm256_mullo_epi16(x, _mm256_set1_epi16(c)); };
  // 129 * 255 = 32895 is past the signed range, yet its low 16 bits are right as unsigned. For V
  // and U the added and the subtracted parts each stay within 112 * 255 = 28560, so their
  // difference fits a signed lane.
  return Finish(_mm256_add_epi16(_mm256_add_epi16(mul(p.r, 66), mul(p.g, 129)), mul(p.b, 25)),
                _mm256_sub_epi16(mul(p.r, 112), _mm256_add_epi16(mul(p.g, 94), mul(p.b, 18))),
                _mm256_sub_epi16(mul(p.b, 112), _mm256_add_epi16(mul(p.r, 38), mul(p.g, 74))));
}

// Sixteen pixels of row0 and row1 (absent at a last odd row): their Y bytes
// and eight V,U pairs. `order` puts the dwords of the packed results back in
// pixel order.
template <typename Pixel, typename Shares>
void EncodeRowsFast(const Pixel* row0, const Pixel* row1, int n, uint8_t* y0, uint8_t* y1,
                    uint8_t* vu, size_t pixel_elements, Shares shares, __m256i order) {
  // After hadd a lane holds four V sums and then four U sums, each from 16 to 240 for a full
  // block, so the low byte is the whole value. The shuffle takes these bytes alternately, V first,
  // into the lower half of the lane.
  const __m256i interleave = _mm256_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 8, 2, 10, 4, 12, 6, 14, 0, 0, 0, 0, 0, 0, 0, 0);
  auto store_luma = [&](uint8_t* dst, __m256i y) {
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y, y), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // pixel_elements turns a pixel index into an element index: 1 for 32-bit pixels, 2 for RGB565
    // passed as bytes.
    const Shares16 a = shares(row0 + pixel_elements * i);
    store_luma(y0 + i, a.y);
    __m256i v = a.v;
    __m256i u = a.u;
    if (row1 != nullptr) {
      const Shares16 b = shares(row1 + pixel_elements * i);
      store_luma(y1 + i, b.y);
      v = _mm256_add_epi16(v, b.v);
      u = _mm256_add_epi16(u, b.u);
    }
    const __m256i pairs = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_hadd_epi16(v, u), interleave), order);
    // Eight V,U pairs take 16 bytes, so the chroma output advances by the same i as the luma.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vu + i), _mm256_castsi256_si128(pairs));
  }
  using PixelKind = std::conditional_t<std::is_same_v<Pixel, uint32_t>, ArgbPixel, Rgb565Pixel>;
  // i is a multiple of 16 and therefore even, so the scalar rest starts at a fresh chroma pair. A
  // row shorter than 16 pixels is left to it entirely.
  EncodeRowsFrom<PixelKind>(row0, row1, i, n, y0, y1, vu);
}

void ArgbRowsToNv21Fast(const uint32_t* row0, const uint32_t* row1, int n, uint8_t* y0,
                        uint8_t* y1, uint8_t* vu) {
  // ArgbShares leaves pixels 0-3 and 8-11 in the low lane, 4-7 and 12-15 in the high one. Packed,
  // they are dwords 0, 1, 4 and 5, so the order 0, 4, 1, 5 restores the sequence.
  EncodeRowsFast(
      row0, row1, n, y0, y1, vu, 1, [](const uint32_t* p) { return ArgbShares(p); },
      _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
}

void Rgb565RowsToNv21Fast(const uint8_t* row0, const uint8_t* row1, int n, uint8_t* y0,
                          uint8_t* y1, uint8_t* vu) {
  // Rgb565Planar keeps the pixels in sequence, so dwords 0, 1, 4 and 5 are in order already and
  // the permute just closes the gap between the lanes.
  EncodeRowsFast(
      row0, row1, n, y0, y1, vu, 2, [](const uint8_t* p) { return Encode16(Rgb565Planar(p)); },
      _mm256_setr_epi32(0, 1, 4, 5, 0, 0, 0, 0));
}

// Blocks of 4 x 4 and 8 x 8 through pair sums of each row (maddubs), added
// over the block's rows in 16 bits, then widened and added across.
void DownsamplePow2Fast(const uint8_t* in, size_t in_stride, int w, int h, int shift,
                        uint8_t* out, size_t out_stride) {
  // Other shifts go to the plain loop. For these two, the pair sums over a block's rows reach at
  // most 8 * 510 = 4080, well within the 16-bit accumulators.
  if (shift != 2 && shift != 3) {
    DownsamplePow2(in, in_stride, w, h, shift, out, out_stride);
    return;
  }
  const int f = 1 << shift;
  const int ow = w >> shift;
  const __m256i ones8 = _mm256_set1_epi8(1);
  const __m256i ones16 = _mm256_set1_epi16(1);
  const int vector_end = shift == 2 ? ow & ~15 : ow & ~7;  // 64 source columns a step
  for (int oy = 0; oy < (h >> shift); ++oy) {
    const uint8_t* top = in + static_cast<size_t>(oy) * f * in_stride;
    uint8_t* o = out + static_cast<size_t>(oy) * out_stride;
    const int step = shift == 2 ? 16 : 8;
    int ox = 0;
    for (; ox < vector_end; ox += step) {
      const size_t x = static_cast<size_t>(ox) << shift;
      __m256i acc_a = _mm256_setzero_si256();
      __m256i acc_b = _mm256_setzero_si256();
      for (int r = 0; r < f; ++r) {
        const uint8_t* row = top + static_cast<size_t>(r) * in_stride + x;
        acc_a = _mm256_add_epi16(
            acc_a, _mm256_maddubs_epi16(
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), ones8));
        acc_b = _mm256_add_epi16(
            acc_b, _mm256_maddubs_epi16(
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)), ones8));
      }
      // Sums of four columns: 0-3 | 4-7 (a) and 8-11 | 12-15 (b).
      const __m256i sa = _mm256_madd_epi16(acc_a, ones16);
      const __m256i sb = _mm256_madd_epi16(acc_b, ones16);
      if (shift == 2) {
        // The shift by 4 divides sums of 16 samples. The pack mixes a and b by lane, which 0xD8
        // puts right; 0x08 then gathers the two distinct quarters of the doubled byte pack into
        // the low 16 bytes.
        const __m256i w16 = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srli_epi32(sa, 4), _mm256_srli_epi32(sb, 4)), 0xD8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(w16, w16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + ox), _mm256_castsi256_si128(bytes));
      } else {
        // Here hadd joins two four-column sums into one block of 64 samples, 0xD8 orders the eight
        // blocks and the shift by 6 divides. Dwords 0 and 4 of the byte pack hold blocks 0-3 and
        // 4-7, so 8 bytes are stored.
        const __m256i s8 =
            _mm256_srli_epi32(_mm256_permute4x64_epi64(_mm256_hadd_epi32(sa, sb), 0xD8), 6);
        const __m256i w16 = _mm256_packus_epi32(s8, s8);  // 0-3 0-3 | 4-7 4-7
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w16, w16),
                                                          _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + ox), _mm256_castsi256_si128(bytes));
      }
    }
    for (; ox < ow; ++ox) {
      uint32_t s = 0;
      for (int r = 0; r < f; ++r) {
        const uint8_t* row = top + static_cast<size_t>(r) * in_stride + (static_cast<size_t>(ox) << shift);
        for (int c = 0; c < f; ++c) s += row[c];
      }
      o[ox] = static_cast<uint8_t>(s >> (2 * shift));
    }
  }
}
// Quarter turn two 16 x 16 blocks (or 8 x 8 pairs) at a time: each 256-bit
// row holds the rows of two neighbouring blocks, so the in-lane unpacks
// transpose both at once. The last odd block and the edges go through the
// one-block version.
template <int kSize>
void RotatePlane90Fast(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride,
                       int cols, int rows) {
  constexpr int kBlock = 16 / kSize;
  const int block_rows = rows & ~(kBlock - 1);
  const int wide_cols = cols & ~(2 * kBlock - 1);
  // A band is a whole number of blocks and fills 64 bytes of each destination row it reaches, so
  // few source rows and a narrow strip of the output are in use at a time.
  constexpr int kBandRows = 64 / kSize;
  for (int band = 0; band < block_rows; band += kBandRows) {
    const int band_end = std::min(band + kBandRows, block_rows);
    for (int c0 = 0; c0 < wide_cols; c0 += 2 * kBlock) {
      // c0 * kSize grows by 32, so this runs at every second step, once per 64 source bytes. A
      // prefetch beyond the end of the plane does not fault.
      if ((c0 * kSize) % 64 == 0) {
        for (int r = band; r < band_end; ++r) {
          _mm_prefetch(reinterpret_cast<const char*>(in + static_cast<size_t>(r) * in_stride +
                                                     c0 * kSize + 128),
                       _MM_HINT_T0);
        }
      }
      for (int r0 = band; r0 < band_end; r0 += kBlock) {
        __m256i a[kBlock];
        for (int k = 0; k < kBlock; ++k) {
          // Rows are loaded from the bottom up because a clockwise turn puts the lowest row
          // leftmost; after that a plain transpose is enough.
          a[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
              in + static_cast<size_t>(r0 + kBlock - 1 - k) * in_stride + c0 * kSize));
        }
        // With rows = 40 and r0 = 0 a byte block lands at destination column 40 - 16 - 0 = 24:
        // source row 15 goes to column 24 and row 0 to column 39.
        uint8_t* dst = out + static_cast<size_t>(c0) * out_stride +
                       static_cast<size_t>(rows - kBlock - r0) * kSize;
        __m256i col[kBlock];
        if constexpr (kSize == 1) {
          // Four rounds of interleaving, at 8, 16, 32 and 64 bits, turn rows into columns. The
          // partner register is 1, 2, 4 and then 8 rows away, and a different pairing would
          // scramble the bytes. col[k] ends as column k of both blocks, one in each lane.
          __m256i b[16], c[16], d[16];
          for (int k = 0; k < 8; ++k) {
            b[2 * k] = _mm256_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
            b[2 * k + 1] = _mm256_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
          }
          for (int g = 0; g < 4; ++g) {
            c[4 * g + 0] = _mm256_unpacklo_epi16(b[4 * g], b[4 * g + 2]);
            c[4 * g + 1] = _mm256_unpackhi_epi16(b[4 * g], b[4 * g + 2]);
            c[4 * g + 2] = _mm256_unpacklo_epi16(b[4 * g + 1], b[4 * g + 3]);
            c[4 * g + 3] = _mm256_unpackhi_epi16(b[4 * g + 1], b[4 * g + 3]);
          }
          for (int h = 0; h < 2; ++h) {
            for (int q = 0; q < 4; ++q) {
              d[8 * h + 2 * q] = _mm256_unpacklo_epi32(c[8 * h + q], c[8 * h + 4 + q]);
              d[8 * h + 2 * q + 1] = _mm256_unpackhi_epi32(c[8 * h + q], c[8 * h + 4 + q]);
            }
          }
          for (int k = 0; k < 8; ++k) {
            col[2 * k] = _mm256_unpacklo_epi64(d[k], d[8 + k]);
            col[2 * k + 1] = _mm256_unpackhi_epi64(d[k], d[8 + k]);
          }
        } else {
          __m256i t[8];
          for (int k = 0; k < 4; ++k) {
            t[2 * k] = _mm256_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
            t[2 * k + 1] = _mm256_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
          }
          // Pairs are 16 bits wide to begin with, so three rounds suffice. The order of this list
          // matters: u[k] and u[k + 4] must hold the same two columns, for the first and the last
          // four loaded rows.
          const __m256i u[8] = {
              _mm256_unpacklo_epi32(t[0], t[2]), _mm256_unpackhi_epi32(t[0], t[2]),
              _mm256_unpacklo_epi32(t[1], t[3]), _mm256_unpackhi_epi32(t[1], t[3]),
              _mm256_unpacklo_epi32(t[4], t[6]), _mm256_unpackhi_epi32(t[4], t[6]),
              _mm256_unpacklo_epi32(t[5], t[7]), _mm256_unpackhi_epi32(t[5], t[7])};
          for (int k = 0; k < 4; ++k) {
            col[2 * k] = _mm256_unpacklo_epi64(u[k], u[k + 4]);
            col[2 * k + 1] = _mm256_unpackhi_epi64(u[k], u[k + 4]);
          }
        }
        for (int k = 0; k < kBlock; ++k) {
          // The low lane is source column c0 + k and the high lane column c0 + kBlock + k, so they
          // go to destination rows kBlock apart. Each store is exactly as wide as the block and
          // does not spill into its neighbour.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * out_stride),
                           _mm256_castsi256_si128(col[k]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (kBlock + k) * out_stride),
                           _mm256_extracti128_si256(col[k], 1));
        }
      }
    }
  }
  // Rows below the last whole block, for the columns done above.
  for (int r = block_rows; r < rows; ++r) {
    for (int c = 0; c < wide_cols; ++c) {
      // These rows end up in the first destination columns: with rows = 40 and single bytes,
      // source row 32 goes to column 7 and row 39 to column 0.
      std::memcpy(
          out + static_cast<size_t>(c) * out_stride + static_cast<size_t>(rows - 1 - r) * kSize,
          in + static_cast<size_t>(r) * in_stride + static_cast<size_t>(c) * kSize, kSize);
    }
  }
  if (wide_cols < cols) {
    // Covers the remaining columns over all rows, including the corner that the loop above leaves
    // out. Source column wide_cols becomes destination row wide_cols, so out moves down by that
    // many rows. With single bytes, 50 columns leave 18 for this call.
    RotatePlane90<kSize>(in + static_cast<size_t>(wide_cols) * kSize, in_stride,
                         out + static_cast<size_t>(wide_cols) * out_stride, out_stride,
                         cols - wide_cols, rows);
  }
}

void Rotate90BytesFast(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride,
                       int cols, int rows) {
  RotatePlane90Fast<1>(in, in_stride, out, out_stride, cols, rows);
}

void Rotate90PairsFast(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride,
                       int cols, int rows) {
  RotatePlane90Fast<2>(in, in_stride, out, out_stride, cols, rows);
}

}  // namespace
}  // namespace velmiraph::kernels::avx2

namespace velmiraph::kernels {

const Kernels* Avx2Kernels() {
  // The entries are positional and must follow the member order of Kernels. Some share a
  // signature, such as the two rotations, so swapping those would still compile.
  static constexpr Kernels kAvx2 = {
      "avx2",
      avx2::LumaSumsFast,
      avx2::GradientSumsFast,
      avx2::SobelFast,
      avx2::StretchFast,
      avx2::Nv21ToArgbFast,
      avx2::Nv21ToRgb565Fast,
      avx2::Nv21ToArgbHalfFast,
      avx2::Quantize,
      avx2::SignatureCodes,
      avx2::Downsample2Fast,
      avx2::ArgbRowsToNv21Fast,
      avx2::Rgb565RowsToNv21Fast,
      avx2::DownsamplePow2Fast,
      avx2::Rotate90BytesFast,
      avx2::Rotate90PairsFast,
      avx2::Reverse8,
      avx2::Reverse16,
      avx2::ReverseCopy8,
      avx2::ReverseCopy16,
  };
  // The processor is queried once, on the first call, and initialisation of a local static stays
  // correct when several threads arrive together.
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &kAvx2 : nullptr;
}

}  // namespace velmiraph::kernels
