#pragma once

#include <cstddef>
#include <cstdint>

namespace velmiraph {

// Analysis routines over an 8-bit luminance plane (row stride = width).
//
// The blur detector and the two histogram routines work in process-wide
// scratch storage that exists from load: they never allocate, and they are
// not reentrant (callers run them one at a time). The statistics and the edge
// bitmap use only the caller's buffers and may run concurrently.
// Sizes are never negative; the caller guarantees width * height readable
// bytes (and, for the edge bitmap, writable bytes).

inline constexpr int kStatisticsCount = 8;
inline constexpr int kBucketCount = 16;
inline constexpr int kSignatureLength = 33;

// Mean Dirac/A-step ratio of the four blocks of the centre crop.
float BlurRatio(const uint8_t* luma, int width, int height);
// True when BlurRatio() is below 0.05.
bool DetectBlur(const uint8_t* luma, int width, int height);

// Luminance min, mean, max, deviation, then gradient min, mean, max,
// deviation.
void ComputeImageStatistics(const uint8_t* luma, int width, int height,
                            float out[kStatisticsCount]);

// Sobel edge strength of every interior position, stretched so the greatest
// becomes 255. The border of `edges` is left as it was.
void ComputeEdgeBitmap(const uint8_t* luma, int width, int height, uint8_t* edges);

// Level (sample >> 4) counts over the 480 x 480 centre crop.
void ComputeBucketDistribution(const uint8_t* luma, int width, int height,
                               int32_t out[kBucketCount]);

// Structural signature of the 480 x 480 centre crop. Returns the process-wide
// histogram, valid until the next signature call.
const int32_t* ComputeSignature(const uint8_t* luma, int width, int height);

// 50 * sum |a[k] - b[k]| / a[n - 1]; 0 when n <= 0 or a[n - 1] is 0. `b` holds
// at least n values.
int32_t DiffSignature(const int32_t* a, const int32_t* b, int n);

}  // namespace velmiraph
