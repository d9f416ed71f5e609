#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Plain, unoptimised transcriptions of the image routines: the oracle the
// library's routines are checked against bit for bit.
namespace velmiraph::reference {

using Plane = std::vector<uint8_t>;

float BlurRatio(const Plane& p, int w, int h);
std::array<float, 8> Statistics(const Plane& p, int w, int h);
// Returns a copy of `edges` with the bitmap written in.
Plane EdgeBitmap(const Plane& p, int w, int h, Plane edges);
std::array<int32_t, 16> Buckets(const Plane& p, int w, int h);
std::array<int32_t, 33> Signature(const Plane& p, int w, int h);

// Decoders read chroma rows `chroma_stride` bytes apart.
std::vector<uint32_t> Nv21ToArgb(const Plane& frame, int w, int h, int chroma_stride);
std::vector<uint32_t> Nv21ToArgbHalf(const Plane& frame, int w, int h, int chroma_stride);
Plane Nv21ToRgb565(const Plane& frame, int w, int h, int chroma_stride);
Plane ArgbToNv21(const std::vector<uint32_t>& argb, int w, int h);
Plane Rgb565ToNv21(const Plane& rgb565, int w, int h);
// `out` is the prior content of the output frame.
Plane Rotate(int rotation, int w, int h, const Plane& in, Plane out);
Plane Mirror(int w, int h, Plane frame);
Plane Downsample(const Plane& in, int w, int h, int f);

}  // namespace velmiraph::reference
