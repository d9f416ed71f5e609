#pragma once

#include <cstddef>
#include <cstdint>

// Per-sample loops behind the analysis and conversion routines. Each set of
// kernels gives bit-identical results; the active set is chosen once from
// the processor's features. Internal to the library (tests reach it to check
// every set against the plain reference).
namespace velmiraph::kernels {

struct Sums {
  uint32_t min;
  uint32_t max;
  uint64_t sum;
  uint64_t sum_of_squares;
};

struct Kernels {
  const char* name;
  // Over n bytes; min starts at 255, max at 0.
  void (*luma_sums)(const uint8_t* p, size_t n, Sums* sums);
  // Gradient of rows 1..h-1 and columns 0..w-2; sums start as given.
  void (*gradient_sums)(const uint8_t* p, int w, int h, Sums* sums);
  // Sobel strength of the interior into q; returns the greatest value.
  uint8_t (*sobel)(const uint8_t* p, int w, int h, uint8_t* q);
  // Interior values v of q become min(255, 1020 * v / m); m > 0.
  void (*stretch)(uint8_t* q, int w, int h, uint32_t m);
  // Full-size NV21 decode: chroma rows at chroma_stride bytes.
  void (*nv21_to_argb)(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                       uint32_t* argb, int w, int h);
  // Half-size NV21 decode into (w / 2) x (h / 2) values.
  void (*nv21_to_argb_half)(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                            uint32_t* argb, int w, int h);
  // dst[i] = src[i] >> 4 for i < n.
  void (*quantize)(const uint8_t* src, uint8_t* dst, int n);
  // Signature code of positions 1..n-2 of `row` into codes[0..n-3]: the
  // level, plus 16 when left, right, above and below share it.
  void (*signature_codes)(const uint8_t* up, const uint8_t* row, const uint8_t* down, int n,
                          uint8_t* codes);
  // Mean of each 2 x 2 block of the first 2 * (w / 2) columns and
  // 2 * (h / 2) rows, into rows of out_stride bytes.
  void (*downsample2)(const uint8_t* in, int w, int h, uint8_t* out, int out_stride);
  // Reverses n elements of 1 or 2 bytes in place.
  void (*reverse8)(uint8_t* p, size_t n);
  void (*reverse16)(uint16_t* p, size_t n);
  // out[n - 1 - k] = in[k] for k < n (no overlap).
  void (*reverse_copy8)(const uint8_t* in, uint8_t* out, size_t n);
  void (*reverse_copy16)(const uint16_t* in, uint16_t* out, size_t n);
};

const Kernels& BaselineKernels();
// Null when the processor lacks AVX2.
const Kernels* Avx2Kernels();
// The fastest set the processor runs.
const Kernels& ActiveKernels();

// The fixed-point colour step shared by the decoders (BT.601 studio range,
// 10 fractional bits).
inline void ColourStep(int y, int v, int u, int* r, int* g, int* b) {
  const int c = 1192 * (y < 16 ? 16 : y) - 19072;
  v -= 128;
  u -= 128;
  int rr = c + 1634 * v;
  int gg = c - 833 * v - 400 * u;
  int bb = c + 2066 * u;
  *r = rr < 0 ? 0 : (rr > 262143 ? 262143 : rr);
  *g = gg < 0 ? 0 : (gg > 262143 ? 262143 : gg);
  *b = bb < 0 ? 0 : (bb > 262143 ? 262143 : bb);
}

inline uint32_t ToArgb8888(int r, int g, int b) {
  return 0xFF000000u | ((static_cast<uint32_t>(r) << 6) & 0x00FF0000u) |
         ((static_cast<uint32_t>(g) >> 2) & 0x0000FF00u) | (static_cast<uint32_t>(b) >> 10);
}

inline uint16_t ToRgb565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 2) & 0xF800) | ((g >> 7) & 0x07E0) | (b >> 13));
}

}  // namespace velmiraph::kernels
