#pragma once

// Real spherical harmonics of a direction.
//
// Convention (shared with the head-model tables): azimuth phi counter-
// clockwise from +x, elevation theta from the horizontal plane, radians.
// Value index l*l + l + m for degree l and order m = -l..l;
//   Y(l, m) = N(l, |m|) * P(l, |m|)(sin theta) * cos(m phi)     for m > 0
//           = N(l, |m|) * P(l, |m|)(sin theta) * sin(|m| phi)   for m < 0
//           = N(l, 0)   * P(l, 0)(sin theta)                    for m = 0
// with P the associated Legendre functions without the Condon-Shortley
// phase and N the factors of NormalizationWeights.

namespace sonm {
namespace sh {

constexpr int kMaxOrder = 6;
constexpr int kSixthOrderCount = (kMaxOrder + 1) * (kMaxOrder + 1);

using sixthOrderWeights_floatArray = float[kSixthOrderCount];

// Index of degree l, order m >= 0 in the normalisation table.
constexpr int NormalizationIndex(int l, int m) {
    return l * (l + 1) / 2 + m;
}

// sqrt(k * (l - m)! / (l + m)!) for l = 0..order, m = 0..l, with
// k = (2l + 1) / (4 pi), or 1 / (2 pi) when `flag` is set.
// `out` holds (order + 1)(order + 2)/2 values. Order is clamped to 0..6.
void NormalizationWeights(bool flag, int order, float* out);

// Writes (order + 1)^2 values; order is clamped to 0..6. Allocation free.
void generateSphericalHarmonics(float azimuth, float elevation, int order, float* out, bool flag);

// The renderer's form: order 6, flag false.
inline void generateSixthOrderWeights(float azimuth, float elevation,
                                      sixthOrderWeights_floatArray out) {
    generateSphericalHarmonics(azimuth, elevation, kMaxOrder, out, false);
}

}  // namespace sh
}  // namespace sonm
