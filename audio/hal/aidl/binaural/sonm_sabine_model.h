#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/filters.h"
#include "audio/hal/aidl/binaural/sonm_room.h"

// Sabine-based designs: wall gains, wall and scattering filters, the late
// field's input filter and the feedback delay network's lines.

namespace sonm {

// Computes every wall's subband gains; false (room unchanged) for intensity
// or variation outside [0, 1], a preset above 6, or non-finite gains.
bool SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(SonmRoom* room, int preset,
                                                                     const RoomSubbandT60& t60s,
                                                                     float intensity,
                                                                     float variation);
// Three-band shelf (500 Hz / 5000 Hz) from the gains, set as the filter's
// new target.
bool SonmSabineModel_updateWallFilterWithNewGains(const RoomSubbandGain& gains, float sampleRate,
                                                  ActiveBiquadFilterMultiChannel* filter);
void SonmSabineModel_designScatteringFilter(float amount, float frequency, float sampleRate,
                                            OnePoleOneZeroCoeffs* out);
void SonmSabineModel_designScatteringFilter(float amount, float frequency, float sampleRate,
                                            iirCoeffs* out);
// Low-pass with a zero at Nyquist and DC gain 0.9976 * clamp(2/mfp, 0.2512, 1).
void SonmSabineModel_designInputFilter(float volume, float meanFreePath, float sampleRate,
                                       iirCoeffs* out);
// Prime delay lengths and line filters for `lineCount` lines.
bool SonmSabineModel_DesignFDNWithMetrics(const SonmRoom* room, const RoomSubbandT60& t60s,
                                          int lineCount, float sampleRate, float targetDb,
                                          iirCoeffs* outFilters, int* outLengths,
                                          memory::Allocator* allocator);

}  // namespace sonm
