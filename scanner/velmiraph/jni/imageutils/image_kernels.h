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
  // Full-size NV21 decode to little-endian RGB565, 2 * w bytes a row.
  void (*nv21_to_rgb565)(const uint8_t* y, const uint8_t* chroma, size_t chroma_stride,
                         uint8_t* rgb565, int w, int h);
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
  // Encodes rows j and j + 1 (row1 null: row j alone) of n pixels: their Y
  // bytes and one V,U pair per two columns (one for a last odd column).
  // Pixels are 0xAARRGGBB (argb) or little-endian RGB565 (rgb565).
  void (*argb_rows_to_nv21)(const uint32_t* row0, const uint32_t* row1, int n, uint8_t* y0,
                            uint8_t* y1, uint8_t* vu);
  void (*rgb565_rows_to_nv21)(const uint8_t* row0, const uint8_t* row1, int n, uint8_t* y0,
                              uint8_t* y1, uint8_t* vu);
  // Mean of each f x f block (f = 1 << shift, f <= 128) of the first
  // f * (w >> shift) columns and f * (h >> shift) rows.
  void (*downsample_pow2)(const uint8_t* in, size_t in_stride, int w, int h, int shift,
                          uint8_t* out, size_t out_stride);
  // Clockwise quarter turn of a plane of cols x rows bytes or byte pairs:
  // element (r, c) goes to (c, rows - 1 - r); strides in bytes, no overlap.
  void (*rotate90_bytes)(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride,
                         int cols, int rows);
  void (*rotate90_pairs)(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride,
                         int cols, int rows);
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

// The encoder's fixed-point terms (BT.601 studio range): the Y byte and one
// pixel's share of its block's V and U bytes.
inline uint8_t LumaOf(int r, int g, int b) {
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline int VShare(int r, int g, int b) { return ((112 * r - 94 * g - 18 * b + 128) >> 10) + 32; }
inline int UShare(int r, int g, int b) { return ((-38 * r - 74 * g + 112 * b + 128) >> 10) + 32; }

inline void Rgb565ToRgb(int p, int* r, int* g, int* b) {
  const int r5 = p >> 11;
  const int g6 = (p >> 5) & 0x3F;
  const int b5 = p & 0x1F;
  *r = (r5 << 3) | (r5 >> 2);
  *g = (g6 << 2) | (g6 >> 4);
  *b = (b5 << 3) | (b5 >> 2);
}

}  // namespace velmiraph::kernels
