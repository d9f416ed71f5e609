#pragma once

#include <cstddef>
#include <cstdint>

namespace velmiraph {

// NV21 frames: a Y plane of w * h bytes, then one V,U pair per 2 x 2 block.
//
// The converters lay chroma rows 2 * ((w + 1) / 2) bytes apart and give the
// last column and row of an odd-sized frame their own (partial) blocks, so
// Nv21FrameBytes() is what they read or write; for even sizes that is
// w * h * 3 / 2 with rows w bytes apart. Rotation and mirroring move whole
// 2 x 2 blocks only, chroma rows w bytes apart, within w * h * 3 / 2 bytes.
//
// Stateless: every routine works only on its arguments and may run on any
// thread at the same time as the others, given distinct outputs. Sizes are
// never negative and the caller's buffers hold what the size calls for.

size_t Nv21FrameBytes(int w, int h);
size_t Nv21ChromaStride(int w);
// What rotation and mirroring touch: (3 * w * h) / 2.
size_t Nv21GeometryBytes(int w, int h);

void ConvertYUV420SPToARGB8888(const uint8_t* y_plane, const uint8_t* chroma, uint32_t* argb, int w,
                               int h);
// Writes (w / 2) x (h / 2) values: the mean of each 2 x 2 block of Y with
// the block's own chroma pair.
void ConvertYUV420SPToARGB8888HalfSize(const uint8_t* frame, uint32_t* argb, int w, int h);
// RGB565 values little-endian, 2 * w * h bytes.
void ConvertYUV420SPToRGB565(const uint8_t* frame, uint8_t* rgb565, int w, int h);

void ConvertARGB8888ToYUV420SP(const uint32_t* argb, uint8_t* frame, int w, int h);
void ConvertRGB565ToYUV420SP(const uint8_t* rgb565, uint8_t* frame, int w, int h);
// Encodes position (i, j): the Y byte at *y and a quarter of the block's
// chroma into `chroma`, cleared by the block's first position.
void WriteYUV(int i, int j, int w, int r, int g, int b, uint8_t* y, uint8_t* chroma);

// Rotates by 0, 90 (clockwise) or 180 degrees; any other rotation leaves
// `out` untouched and returns false. `in` and `out` do not overlap.
bool RotateYuvFrame(int rotation, int w, int h, const uint8_t* in, uint8_t* out);
// Mirrors left to right in place.
void MirrorYuvFrameX(int w, int h, uint8_t* frame);

}  // namespace velmiraph
