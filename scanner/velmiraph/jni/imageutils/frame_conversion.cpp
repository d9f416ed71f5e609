#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"

#include <algorithm>
#include <cstring>

#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace velmiraph {
namespace {

inline bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) == 0; }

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
      kernels::ActiveKernels().rotate90_bytes(in, w, out, h, w, h);
      kernels::ActiveKernels().rotate90_pairs(in + luma, w, out + luma, 2 * static_cast<size_t>(h2),
                                              w2, h2);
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
