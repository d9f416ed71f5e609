#pragma once

// Strided vector operations, interleaving and numeric helpers shared by every
// block of the renderer. None of them allocates.

namespace sonm {

// Denormal protection: a tiny alternating-sign noise added to inputs.
void DenormalNoise_FillBuffer(int n, float* buffer);
void DenormalNoise_AddNoiseToBuffer(float* destination, const float* noise, int n);

// Vector operations. Strides are in elements; the output may alias an input;
// n == 0 does nothing.
void eigenDSP_vadd(const float* a, int strideA, const float* b, int strideB, float* c, int strideC,
                   int n);
// C = B - A.
void eigenDSP_vsub(const float* a, int strideA, const float* b, int strideB, float* c, int strideC,
                   int n);
void eigenDSP_vmul(const float* a, int strideA, const float* b, int strideB, float* c, int strideC,
                   int n);
void eigenDSP_vsmul(const float* a, int strideA, const float* scalar, float* c, int strideC, int n);
// C = A * s + B.
void eigenDSP_vsma(const float* a, int strideA, const float* scalar, const float* b, int strideB,
                   float* c, int strideC, int n);
void eigenDSP_dotpr(const float* a, int strideA, const float* b, int strideB, float* result, int n);
void eigenDSP_sve(const float* a, int strideA, float* result, int n);
void eigenDSP_vramp(const float* start, const float* step, float* c, int strideC, int n);

// Return kSonmSuccess, kSonmFailure (a null channel buffer) or
// kSonmInvalidArgument.
int interleave(const float* const* channels, int channelCount, int frames, float* interleaved);
int deinterleave(const float* interleaved, int channelCount, int frames, float* const* channels);

void dsp_createHannWindow(int n, float* output);

// Bilinear lookup in table[rows][columns] at fractional row x and column y.
float dsp_bilinearInterpolation(const float* const* table, int rows, int columns, float x, float y);

// Finds the grid points of an ascending grid that enclose x, searching
// indices [low, high].
void dsp_findSurroundingPairBinarySearchFloat(const float* grid, int count, int low, int high,
                                              float x, int* below, int* above);

float dsp_linearToDecibels(float x);

// Nearest prime below 20000 (ties take the lower prime).
int dsp_findNearestPrimeNumber(float x);

}  // namespace sonm
