#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace velmiraph {
namespace {

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) == 0; }

// Clockwise quarter turn of a plane of 1- or 2-byte elements given in bytes:
// element (r, c) of `rows` x `cols` goes to (c, rows - 1 - r) of the output.
// Blocks of 16 x 16 bytes or 8 x 8 pairs are transposed in registers, the
// rest element by element.
template <int kSize>
void RotatePlane90(const uint8_t* in, size_t in_stride, uint8_t* out, size_t out_stride, int cols,
                   int rows) {
  constexpr int kBlock = 16 / kSize;
  const int block_rows = rows & ~(kBlock - 1);
  const int block_cols = cols & ~(kBlock - 1);
  // Bands of source rows sized so each column step writes whole cache lines
  // of its output rows.
  constexpr int kBandRows = 64 / kSize;
  for (int band = 0; band < block_rows; band += kBandRows) {
    const int band_end = std::min(band + kBandRows, block_rows);
    for (int c0 = 0; c0 < block_cols; c0 += kBlock) {
      // The band reads as many rows as it has, too many streams for the
      // hardware to foresee: fetch each row's line after next once per line.
      if ((c0 * kSize) % 64 == 0) {
        for (int r = band; r < band_end; ++r) {
          _mm_prefetch(reinterpret_cast<const char*>(in + static_cast<size_t>(r) * in_stride +
                                                     c0 * kSize + 128),
                       _MM_HINT_T0);
        }
      }
      for (int r0 = band; r0 < band_end; r0 += kBlock) {
        __m128i a[kBlock];
        // Source rows bottom-up so each output row comes out left to right.
        for (int k = 0; k < kBlock; ++k) {
          a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
              in + static_cast<size_t>(r0 + kBlock - 1 - k) * in_stride + c0 * kSize));
        }
        uint8_t* dst = out + static_cast<size_t>(c0) * out_stride +
                       static_cast<size_t>(rows - kBlock - r0) * kSize;
        __m128i col[kBlock];
        if constexpr (kSize == 1) {
          __m128i b[16], c[16], d[16];
          for (int k = 0; k < 8; ++k) {
            b[2 * k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
            b[2 * k + 1] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
          }
          // c[4 g + q]: rows 4g..4g+3 of columns 4q..4q+3.
          for (int g = 0; g < 4; ++g) {
            c[4 * g + 0] = _mm_unpacklo_epi16(b[4 * g], b[4 * g + 2]);
            c[4 * g + 1] = _mm_unpackhi_epi16(b[4 * g], b[4 * g + 2]);
            c[4 * g + 2] = _mm_unpacklo_epi16(b[4 * g + 1], b[4 * g + 3]);
            c[4 * g + 3] = _mm_unpackhi_epi16(b[4 * g + 1], b[4 * g + 3]);
          }
          // d[8 h + 2 q + k]: rows 8h..8h+7 of columns 4q + 2k, 4q + 2k + 1.
          for (int h = 0; h < 2; ++h) {
            for (int q = 0; q < 4; ++q) {
              d[8 * h + 2 * q] = _mm_unpacklo_epi32(c[8 * h + q], c[8 * h + 4 + q]);
              d[8 * h + 2 * q + 1] = _mm_unpackhi_epi32(c[8 * h + q], c[8 * h + 4 + q]);
            }
          }
          for (int k = 0; k < 8; ++k) {
            col[2 * k] = _mm_unpacklo_epi64(d[k], d[8 + k]);
            col[2 * k + 1] = _mm_unpackhi_epi64(d[k], d[8 + k]);
          }
        } else {
          __m128i t[8];
          for (int k = 0; k < 4; ++k) {
            t[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
            t[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
          }
          const __m128i u[8] = {_mm_unpacklo_epi32(t[0], t[2]), _mm_unpackhi_epi32(t[0], t[2]),
                                _mm_unpacklo_epi32(t[1], t[3]), _mm_unpackhi_epi32(t[1], t[3]),
                                _mm_unpacklo_epi32(t[4], t[6]), _mm_unpackhi_epi32(t[4], t[6]),
                                _mm_unpacklo_epi32(t[5], t[7]), _mm_unpackhi_epi32(t[5], t[7])};
          for (int k = 0; k < 4; ++k) {
            col[2 * k] = _mm_unpacklo_epi64(u[k], u[k + 4]);
            col[2 * k + 1] = _mm_unpackhi_epi64(u[k], u[k + 4]);
          }
        }
        for (int k = 0; k < kBlock; ++k) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * out_stride), col[k]);
        }
      }
    }
  }
  auto move = [&](int r, int c) {
    std::memcpy(
        out + static_cast<size_t>(c) * out_stride + static_cast<size_t>(rows - 1 - r) * kSize,
        in + static_cast<size_t>(r) * in_stride + static_cast<size_t>(c) * kSize, kSize);
  };
  for (int r = 0; r < block_rows; ++r) {
    for (int c = block_cols; c < cols; ++c) move(r, c);
  }
  for (int r = block_rows; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) move(r, c);
  }
}

void ReverseCopyPairs(const uint8_t* in, uint8_t* out, size_t pairs) {
  if (Aligned16(in) && Aligned16(out)) {
    kernels::ActiveKernels().reverse_copy16(reinterpret_cast<const uint16_t*>(in),
                                            reinterpret_cast<uint16_t*>(out), pairs);
    return;
  }
  for (size_t k = 0; k < pairs; ++k) std::memcpy(out + 2 * (pairs - 1 - k), in + 2 * k, 2);
}

void ReversePairs(uint8_t* p, size_t pairs) {
  if (Aligned16(p)) {
    kernels::ActiveKernels().reverse16(reinterpret_cast<uint16_t*>(p), pairs);
    return;
  }
  for (size_t k = 0; k < pairs / 2; ++k) {
    uint8_t t[2];
    uint8_t* a = p + 2 * k;
    uint8_t* b = p + 2 * (pairs - 1 - k);
    std::memcpy(t, a, 2);
    std::memcpy(a, b, 2);
    std::memcpy(b, t, 2);
  }
}

}  // namespace

size_t Nv21ChromaStride(int w) { return 2 * ((static_cast<size_t>(w) + 1) / 2); }

size_t Nv21FrameBytes(int w, int h) {
  return static_cast<size_t>(w) * static_cast<size_t>(h) +
         Nv21ChromaStride(w) * ((static_cast<size_t>(h) + 1) / 2);
}

size_t Nv21GeometryBytes(int w, int h) {
  return 3 * static_cast<size_t>(w) * static_cast<size_t>(h) / 2;
}

void ConvertYUV420SPToARGB8888(const uint8_t* y_plane, const uint8_t* chroma, uint32_t* argb, int w,
                               int h) {
  kernels::ActiveKernels().nv21_to_argb(y_plane, chroma, Nv21ChromaStride(w), argb, w, h);
}

void ConvertYUV420SPToARGB8888HalfSize(const uint8_t* frame, uint32_t* argb, int w, int h) {
  kernels::ActiveKernels().nv21_to_argb_half(frame, frame + static_cast<size_t>(w) * h,
                                             Nv21ChromaStride(w), argb, w, h);
}

void ConvertYUV420SPToRGB565(const uint8_t* frame, uint8_t* rgb565, int w, int h) {
  kernels::ActiveKernels().nv21_to_rgb565(frame, frame + static_cast<size_t>(w) * h,
                                          Nv21ChromaStride(w), rgb565, w, h);
}

void WriteYUV(int i, int j, int w, int r, int g, int b, uint8_t* y, uint8_t* chroma) {
  *y = kernels::LumaOf(r, g, b);
  const size_t k = static_cast<size_t>((w + 1) / 2) * (j / 2) + i / 2;
  uint8_t* pair = chroma + 2 * k;
  if ((i & 1) == 0 && (j & 1) == 0) {
    pair[0] = 0;
    pair[1] = 0;
  }
  pair[0] = static_cast<uint8_t>(pair[0] + kernels::VShare(r, g, b));
  pair[1] = static_cast<uint8_t>(pair[1] + kernels::UShare(r, g, b));
}

namespace {

// Row pairs of `row_elements`-element rows through `encode_rows`.
template <typename T, typename EncodeRows>
void EncodeFrame(const T* pixels, size_t row_elements, uint8_t* frame, int w, int h,
                 EncodeRows encode_rows) {
  uint8_t* chroma = frame + static_cast<size_t>(w) * h;
  const size_t stride = Nv21ChromaStride(w);
  for (int j = 0; j < h; j += 2) {
    const T* row0 = pixels + static_cast<size_t>(j) * row_elements;
    const bool pair = j + 1 < h;
    uint8_t* y0 = frame + static_cast<size_t>(j) * w;
    encode_rows(row0, pair ? row0 + row_elements : nullptr, w, y0, pair ? y0 + w : nullptr,
                chroma + static_cast<size_t>(j / 2) * stride);
  }
}

}  // namespace

void ConvertARGB8888ToYUV420SP(const uint32_t* argb, uint8_t* frame, int w, int h) {
  EncodeFrame(argb, static_cast<size_t>(w), frame, w, h,
              kernels::ActiveKernels().argb_rows_to_nv21);
}

void ConvertRGB565ToYUV420SP(const uint8_t* rgb565, uint8_t* frame, int w, int h) {
  EncodeFrame(rgb565, 2 * static_cast<size_t>(w), frame, w, h,
              kernels::ActiveKernels().rgb565_rows_to_nv21);
}

bool RotateYuvFrame(int rotation, int w, int h, const uint8_t* in, uint8_t* out) {
  const size_t luma = static_cast<size_t>(w) * h;
  const int w2 = w / 2;
  const int h2 = h / 2;
  switch (rotation) {
    case 0:
      std::memcpy(out, in, Nv21GeometryBytes(w, h));
      return true;
    case 90:
      RotatePlane90<1>(in, w, out, h, w, h);
      RotatePlane90<2>(in + luma, w, out + luma, 2 * static_cast<size_t>(h2), w2, h2);
      return true;
    case 180:
      kernels::ActiveKernels().reverse_copy8(in, out, luma);
      ReverseCopyPairs(in + luma, out + luma, static_cast<size_t>(w2) * h2);
      return true;
    default:
      return false;
  }
}

void MirrorYuvFrameX(int w, int h, uint8_t* frame) {
  const kernels::Kernels& k = kernels::ActiveKernels();
  for (int j = 0; j < h; ++j) k.reverse8(frame + static_cast<size_t>(j) * w, w);
  uint8_t* chroma = frame + static_cast<size_t>(w) * h;
  for (int r = 0; r < h / 2; ++r) ReversePairs(chroma + static_cast<size_t>(r) * w, w / 2);
}

}  // namespace velmiraph
