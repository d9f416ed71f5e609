// Built for AVX2 and FMA (this file alone); used only when the processor
// reports both.
#include "audio/hal/aidl/audio/stream/processor/pcm_kernels.h"

#define KERNEL_NS avx2
#include "audio/hal/aidl/audio/stream/processor/pcm_kernels_generic.inc"
#undef KERNEL_NS

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels::avx2 {
namespace {

// Sixteen frames a step: madd gives each frame's 32-bit sum; adding the sign
// bit before the shift rounds toward zero. Both loads come before the store,
// which lands below them.
void DownmixI16Fast(int16_t* s, int frames) {
  const __m256i ones = _mm256_set1_epi16(1);
  auto half = [](__m256i sum) {
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srli_epi32(sum, 31)), 1);
  };
  int i = 0;
  for (; i + 16 <= frames; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i + 16));
    const __m256i mono = _mm256_packs_epi32(half(_mm256_madd_epi16(a, ones)),
                                            half(_mm256_madd_epi16(b, ones)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i), _mm256_permute4x64_epi64(mono, 0xD8));
  }
  for (; i < frames; ++i) {
    s[i] = static_cast<int16_t>((static_cast<int32_t>(s[2 * i]) + s[2 * i + 1]) / 2);
  }
}

// Eight frames a step, lefts and rights split by a shuffle (frames 0, 1, 4,
// 5 | 2, 3, 6, 7), then the same arithmetic as the plain loop.
void DownmixI32Fast(int32_t* s, int frames) {
  const __m256i one = _mm256_set1_epi32(1);
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 a = _mm256_castsi256_ps(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i)));
    const __m256 b = _mm256_castsi256_ps(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * i + 8)));
    const __m256i l = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
    const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
    const __m256i floor = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_srai_epi32(l, 1), _mm256_srai_epi32(r, 1)),
        _mm256_and_si256(_mm256_and_si256(l, r), one));
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(l, r), one);
    const __m256i mono = _mm256_add_epi32(floor, _mm256_and_si256(odd, _mm256_srli_epi32(floor, 31)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i), _mm256_permute4x64_epi64(mono, 0xD8));
  }
  for (; i < frames; ++i) {
    s[i] = static_cast<int32_t>((static_cast<int64_t>(s[2 * i]) + s[2 * i + 1]) / 2);
  }
}

// True when the plain sums of a block are g + k * s, k < n, without a
// check of each: g, the last prediction and every sum plus the step lie in
// one binade of positive floats (one grid of spacing u), and the step is
// not a tie between two grid points. Then each plain add rounds the step to
// the same multiple s of u.
inline bool SumsStayInOneBinade(float g, float step, float s, int n) {
  if (!(g >= std::numeric_limits<float>::min()) || g > std::numeric_limits<float>::max()) {
    return false;
  }
  const double lo = std::bit_cast<float>(std::bit_cast<uint32_t>(g) & 0x7F800000u);
  const double hi = 2 * lo;
  const double u = lo * 0x1p-23;
  // The sums move one way: the extremes are among the first and the last
  // sum, each with and without the step.
  const double first = g;
  const double last = first + static_cast<double>(n - 1) * s;
  const double low = step < 0 ? last + step : first;
  const double high = step < 0 ? first : last + step;
  return low >= lo && high < hi && std::fabs(static_cast<double>(step) - s) != u / 2;
}

// One block of 64 gains, predicted as fma(k, s, g) (g + k * s rounded
// once, exact wherever the plain sums are) and checked frame by frame
// against the previous gain plus the step (one add, as the plain sums do);
// summed one add at a time where the check fails. Returns the next gain.
float CheckedGains64(float gain, float step, float* out) {
  const __m256 steps = _mm256_set1_ps(step);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 ones = _mm256_set1_ps(1.0f);
  const __m256 not_first = _mm256_castsi256_ps(_mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1));
  const __m256 g = _mm256_set1_ps(gain);
  const __m256 s = _mm256_set1_ps((gain + step) - gain);
  __m256 bad = _mm256_setzero_ps();
  for (int k = 0; k < 64; k += 8) {
    const __m256 index = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
    const __m256 now = _mm256_fmadd_ps(index, s, g);
    const __m256 before = _mm256_fmadd_ps(_mm256_sub_ps(index, ones), s, g);
    __m256 miss = _mm256_cmp_ps(_mm256_add_ps(before, steps), now, _CMP_NEQ_UQ);
    if (k == 0) miss = _mm256_and_ps(miss, not_first);
    bad = _mm256_or_ps(bad, miss);
    _mm256_storeu_ps(out + k, now);
  }
  if (_mm256_movemask_ps(bad) != 0) {
    for (int k = 1; k < 64; ++k) out[k] = out[k - 1] + step;
  }
  return out[63] + step;
}

// Stereo ramps. A burst whose sums stay in one binade takes every gain
// straight from fma(k, s, g), already doubled for left and right, k from
// `Ops::kFirstIndex` and `Ops::kSecondIndex` (the sample type's lane
// order): `scale8` applies them to eight frames, `scale1` to one. Any other burst goes in blocks of 64
// frames, each kept as predicted when it stays in one binade, else given
// checked gains through `apply`; its last partial block through the plain
// ramp.
template <typename Ops, typename Sample, typename Scale8, typename Scale1, typename Apply>
void RampStereo(Sample* s, int frames, float gain, float step, Scale8 scale8, Scale1 scale1,
                Apply apply) {
  const __m256 first_index = _mm256_loadu_ps(Ops::kFirstIndex);
  const __m256 second_index = _mm256_loadu_ps(Ops::kSecondIndex);
  const __m256 eight = _mm256_set1_ps(8.0f);
  auto predicted = [&](Sample* block, int count, float g0, float rs) {
    const __m256 g = _mm256_set1_ps(g0);
    const __m256 r = _mm256_set1_ps(rs);
    __m256 a = first_index;
    __m256 b = second_index;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
      scale8(block + 2 * static_cast<size_t>(k), _mm256_fmadd_ps(a, r, g), _mm256_fmadd_ps(b, r, g));
      a = _mm256_add_ps(a, eight);
      b = _mm256_add_ps(b, eight);
    }
    for (; k < count; ++k) {
      scale1(block + 2 * static_cast<size_t>(k), std::fma(static_cast<float>(k), rs, g0));
    }
  };
  const float whole_step = (gain + step) - gain;
  if (SumsStayInOneBinade(gain, step, whole_step, frames)) {
    predicted(s, frames, gain, whole_step);
    return;
  }
  int i = 0;
  for (; i + 64 <= frames; i += 64) {
    Sample* block = s + 2 * static_cast<size_t>(i);
    const float rounded_step = (gain + step) - gain;
    if (SumsStayInOneBinade(gain, step, rounded_step, 64)) {
      predicted(block, 64, gain, rounded_step);
      gain = std::fma(63.0f, rounded_step, gain) + step;
    } else {
      alignas(32) float gains[64];
      gain = CheckedGains64(gain, step, gains);
      apply(block, gains, 64, 2);
    }
  }
  if (i < frames) Ramp(s + 2 * static_cast<size_t>(i), frames - i, 2, gain, step, apply);
}

// Gains of frames i..i+3 and i+4..i+7, each twice (left, right).
inline void StereoGains(const float* gains, __m256* first, __m256* second) {
  const __m256 g = _mm256_loadu_ps(gains);
  const __m256 lo = _mm256_unpacklo_ps(g, g);  // 0 0 1 1 | 4 4 5 5
  const __m256 hi = _mm256_unpackhi_ps(g, g);  // 2 2 3 3 | 6 6 7 7
  *first = _mm256_permute2f128_ps(lo, hi, 0x20);
  *second = _mm256_permute2f128_ps(lo, hi, 0x31);
}

// Truncation toward zero; a product of 2^31 or more saturates (cvtt gives
// 0x80000000 there).
inline __m256i ToI32x8(__m256 v) {
  const __m256 too_big = _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
  return _mm256_blendv_epi8(_mm256_cvttps_epi32(v), _mm256_set1_epi32(INT32_MAX),
                            _mm256_castps_si256(too_big));
}

// Sixteen int16 samples times two gain vectors, in the lane order of the
// 16-bit unpacks: `first` for samples 0-3 and 8-11, `second` for 4-7 and
// 12-15. Each sample becomes a float exactly without a conversion: x + 2^15
// (x with its top bit flipped) as the low bits of 2^23 is 2^23 + 2^15 + x,
// less 2^23 + 2^15. The signed pack puts the samples back in order.
inline __m256i ScaleI16x16(__m256i v, __m256 first, __m256 second) {
  const __m256i offset = _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
  const __m256i exponent = _mm256_set1_epi16(0x4B00);
  const __m256 bias = _mm256_set1_ps(8421376.0f);  // 2^23 + 2^15
  const __m256 low = _mm256_sub_ps(_mm256_castsi256_ps(_mm256_unpacklo_epi16(offset, exponent)), bias);
  const __m256 high =
      _mm256_sub_ps(_mm256_castsi256_ps(_mm256_unpackhi_epi16(offset, exponent)), bias);
  return _mm256_packs_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(low, first)),
                            _mm256_cvttps_epi32(_mm256_mul_ps(high, second)));
}

void GainI16Fast(int16_t* s, size_t n, float gain) {
  const __m256 g = _mm256_set1_ps(gain);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i* p = reinterpret_cast<__m256i*>(s + i);
    _mm256_storeu_si256(p, ScaleI16x16(_mm256_loadu_si256(p), g, g));
  }
  GainI16(s + i, n - i, gain);
}

// GainI16Fast on 32 samples a step in 512-bit registers (the same steps lane
// by lane). GCC 12's header leaves the conversion's unused merge operand
// undefined, which -Wmaybe-uninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) void GainI16Wide(int16_t* s, size_t n, float gain) {
  const __m512 g = _mm512_set1_ps(gain);
  const __m512i flip = _mm512_set1_epi16(static_cast<int16_t>(0x8000));
  const __m512i exponent = _mm512_set1_epi16(0x4B00);
  const __m512 bias = _mm512_set1_ps(8421376.0f);  // 2^23 + 2^15
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    void* p = s + i;
    const __m512i offset = _mm512_xor_si512(_mm512_loadu_si512(p), flip);
    const __m512 low =
        _mm512_sub_ps(_mm512_castsi512_ps(_mm512_unpacklo_epi16(offset, exponent)), bias);
    const __m512 high =
        _mm512_sub_ps(_mm512_castsi512_ps(_mm512_unpackhi_epi16(offset, exponent)), bias);
    _mm512_storeu_si512(p, _mm512_packs_epi32(_mm512_cvttps_epi32(_mm512_mul_ps(low, g)),
                                              _mm512_cvttps_epi32(_mm512_mul_ps(high, g))));
  }
  GainI16Fast(s + i, n - i, gain);
}
#pragma GCC diagnostic pop

void GainI32Fast(int32_t* s, size_t n, float gain) {
  const __m256 g = _mm256_set1_ps(gain);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(s + i);
    _mm256_storeu_si256(p, ToI32x8(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(p)), g)));
  }
  GainI32(s + i, n - i, gain);
}

// Per sample type: the lane order of its gains (frame numbers, each twice)
// and how to load them, eight stereo frames times their gains, one stereo
// frame times one gain, and the plain loop for the rest.
// Frame numbers of the lanes: eight frames, each twice (left, right).
alignas(32) constexpr float kFramesInOrder[2][8] = {{0, 0, 1, 1, 2, 2, 3, 3},
                                                     {4, 4, 5, 5, 6, 6, 7, 7}};

struct F32Ops {
  using Sample = float;
  static constexpr const float* kFirstIndex = kFramesInOrder[0];
  static constexpr const float* kSecondIndex = kFramesInOrder[1];
  static void Gains(const float* gains, __m256* first, __m256* second) {
    StereoGains(gains, first, second);
  }
  static void Scale8(float* p, __m256 first, __m256 second) {
    _mm256_storeu_ps(p, _mm256_mul_ps(_mm256_loadu_ps(p), first));
    _mm256_storeu_ps(p + 8, _mm256_mul_ps(_mm256_loadu_ps(p + 8), second));
  }
  static void Scale1(float* p, float g) {
    p[0] = p[0] * g;
    p[1] = p[1] * g;
  }
  static void Plain(float* s, const float* gains, int frames, int channels) {
    FrameGainsF32(s, gains, frames, channels);
  }
};

struct I32Ops {
  using Sample = int32_t;
  static constexpr const float* kFirstIndex = kFramesInOrder[0];
  static constexpr const float* kSecondIndex = kFramesInOrder[1];
  static void Gains(const float* gains, __m256* first, __m256* second) {
    StereoGains(gains, first, second);
  }
  static void Scale8(int32_t* p, __m256 first, __m256 second) {
    __m256i* v = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(v,
                        ToI32x8(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(v)), first)));
    _mm256_storeu_si256(
        v + 1, ToI32x8(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256(v + 1)), second)));
  }
  static void Scale1(int32_t* p, float g) {
    p[0] = ToI32(static_cast<float>(p[0]) * g);
    p[1] = ToI32(static_cast<float>(p[1]) * g);
  }
  static void Plain(int32_t* s, const float* gains, int frames, int channels) {
    FrameGainsI32(s, gains, frames, channels);
  }
};

// The lane order of ScaleI16x16: frames 0, 1, 4, 5 and 2, 3, 6, 7.
alignas(32) constexpr float kFramesUnpacked[2][8] = {{0, 0, 1, 1, 4, 4, 5, 5},
                                                      {2, 2, 3, 3, 6, 6, 7, 7}};

struct I16Ops {
  using Sample = int16_t;
  static constexpr const float* kFirstIndex = kFramesUnpacked[0];
  static constexpr const float* kSecondIndex = kFramesUnpacked[1];
  static void Gains(const float* gains, __m256* first, __m256* second) {
    const __m256 g = _mm256_loadu_ps(gains);
    *first = _mm256_unpacklo_ps(g, g);   // 0 0 1 1 | 4 4 5 5
    *second = _mm256_unpackhi_ps(g, g);  // 2 2 3 3 | 6 6 7 7
  }
  static void Scale8(int16_t* p, __m256 first, __m256 second) {
    __m256i* v = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(v, ScaleI16x16(_mm256_loadu_si256(v), first, second));
  }
  static void Scale1(int16_t* p, float g) {
    p[0] = ToI16(static_cast<float>(p[0]) * g);
    p[1] = ToI16(static_cast<float>(p[1]) * g);
  }
  static void Plain(int16_t* s, const float* gains, int frames, int channels) {
    FrameGainsI16(s, gains, frames, channels);
  }
};

template <typename Ops>
void FrameGainsFast(typename Ops::Sample* s, const float* gains, int frames, int channels) {
  if (channels != 2) return Ops::Plain(s, gains, frames, channels);
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    __m256 first, second;
    Ops::Gains(gains + i, &first, &second);
    Ops::Scale8(s + 2 * static_cast<size_t>(i), first, second);
  }
  Ops::Plain(s + 2 * static_cast<size_t>(i), gains + i, frames - i, channels);
}

template <typename Ops>
void RampFast(typename Ops::Sample* s, int frames, int channels, float gain, float step) {
  if (channels != 2) {
    Ramp(s, frames, channels, gain, step, FrameGainsFast<Ops>);
    return;
  }
  // Lambdas, so the per-frame calls inline.
  RampStereo<Ops>(
      s, frames, gain, step,
      [](typename Ops::Sample* p, __m256 first, __m256 second) { Ops::Scale8(p, first, second); },
      [](typename Ops::Sample* p, float g) { Ops::Scale1(p, g); }, FrameGainsFast<Ops>);
}

// Eight stereo frames a step: each frame's (0 + left / 2) + right / 2 on
// both of its lanes.
void DualMonoF32Fast(float* s, int frames) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 zero = _mm256_setzero_ps();
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    float* p = s + 2 * i;
    const __m256 h = _mm256_mul_ps(_mm256_loadu_ps(p), half);
    const __m256 left = _mm256_moveldup_ps(_mm256_add_ps(zero, h));
    _mm256_storeu_ps(p, _mm256_add_ps(left, _mm256_movehdup_ps(h)));
  }
  DualMonoF32(s + 2 * i, frames - i);
}

inline __m256i HalfTowardZero16(__m256i v) {
  return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_srli_epi16(v, 15)), 1);
}
inline __m256i HalfTowardZero32(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_srli_epi32(v, 31)), 1);
}

void DualMonoI16Fast(int16_t* s, int frames) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(s + 2 * i);
    const __m256i sum = _mm256_madd_epi16(HalfTowardZero16(_mm256_loadu_si256(p)), ones);
    _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(sum, low), _mm256_slli_epi32(sum, 16)));
  }
  DualMonoI16(s + 2 * i, frames - i);
}

void DualMonoI32Fast(int32_t* s, int frames) {
  int i = 0;
  for (; i + 4 <= frames; i += 4) {
    __m256i* p = reinterpret_cast<__m256i*>(s + 2 * i);
    const __m256i h = HalfTowardZero32(_mm256_loadu_si256(p));
    _mm256_storeu_si256(p, _mm256_add_epi32(h, _mm256_shuffle_epi32(h, 0xB1)));
  }
  DualMonoI32(s + 2 * i, frames - i);
}

void DownmixF32Fast(float* s, int frames) {
  const __m256 half = _mm256_set1_ps(0.5f);
  int i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m256 a = _mm256_loadu_ps(s + 2 * i);
    const __m256 b = _mm256_loadu_ps(s + 2 * i + 8);
    const __m256 mono = _mm256_mul_ps(
        _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x88), _mm256_shuffle_ps(a, b, 0xDD)), half);
    _mm256_storeu_ps(s + i, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mono), 0xD8)));
  }
  for (; i < frames; ++i) s[i] = (s[2 * i] + s[2 * i + 1]) * 0.5f;
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels::avx2

namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels {

const Kernels* Avx2Kernels() {
  static constexpr Kernels kSet = {
      "avx2",
      avx2::GainI16Fast,
      avx2::GainI32Fast,
      avx2::GainF32,
      avx2::RampFast<avx2::I16Ops>,
      avx2::RampFast<avx2::I32Ops>,
      avx2::RampFast<avx2::F32Ops>,
      avx2::DualMonoI16Fast,
      avx2::DualMonoI32Fast,
      avx2::DualMonoF32Fast,
      avx2::DownmixI16Fast,
      avx2::DownmixI32Fast,
      avx2::DownmixF32Fast,
  };
  static const bool supported =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported ? &kSet : nullptr;
}

const Kernels* Avx512Kernels() {
  static const Kernels kSet = [] {
    Kernels set = *Avx2Kernels();
    set.name = "avx512";
    set.gain_i16 = avx2::GainI16Wide;
    return set;
  }();
  static const bool supported = Avx2Kernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw");
  return supported ? &kSet : nullptr;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::pcm_kernels
