#pragma once

#include "audio/hal/aidl/binaural/filters.h"

// Parametric head model. Every parameter is the dot product of the 49
// order-6 spherical-harmonic weights of a direction (spherical_harmonics.h)
// with a constant coefficient vector (head_model_tables.h). Index 0 is the
// left ear, 1 the right. Pure functions; allocation free.

namespace sonm {

constexpr float kSpeedOfSound = 343.0f;

// Ear delays (samples) and head-shadow filters of blockhead `index` (0..24;
// false otherwise). Delays are never negative.
bool SonmBinauralModel_calculateBlockheadAlphaAndITD(const float* weights, int index,
                                                     float sampleRate, float delays[2],
                                                     OnePoleOneZeroCoeffs coeffs[2]);
// Near-field gains and filters. Azimuth counter-clockwise from +x and
// elevation in radians; distance in metres from the head centre.
bool SonmBinauralModel_calculateNearFieldParameters(float sampleRate, float azimuth,
                                                    float elevation, float distance,
                                                    float earOffset, float gains[2],
                                                    iirCoeffs biquads[2]);
// Weights of the source direction as seen from each ear.
void SonmBinauralModel_calculateNearFieldSHWeightsForPinna(float azimuth, float elevation,
                                                           float distance, float earOffset,
                                                           float* const weights[2]);
void SonmBinauralModel_calculatePinnaBetaValue(float beta, float* offset1, float* offset2);
bool SonmBinauralModel_calculatePinnaNotch1(const float* const weights[2], float offset,
                                            float sampleRate, iirCoeffs biquads[2]);
bool SonmBinauralModel_calculatePinnaNotch2(const float* const weights[2], float offset,
                                            float sampleRate, iirCoeffs biquads[2]);
bool SonmBinauralModel_calculatePinnaResonance(const float* const weights[2], float sampleRate,
                                               iirCoeffs biquads[2]);
bool SonmBinauralModel_calculatePinnaShadow(const float* const weights[2], float shadowScaling,
                                            float sampleRate, OnePoleOneZeroCoeffs coeffs[2]);
// Shoulder reflection delays (seconds) and gains.
void SonmBinauralModel_calculateTorsoReflectionParameters(const float* weights, float shoulderScale,
                                                          float delays[2], float gains[2]);
void SonmBinauralModel_getShoulderHeadShadowFilterCoeffs(float sampleRate,
                                                         OnePoleOneZeroCoeffs* coeffs);
void SonmBinauralModel_getShoulderBandpassFilterCoeffs(float sampleRate, iirCoeffs* coeffs);

}  // namespace sonm
