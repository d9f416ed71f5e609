#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/filters.h"

namespace sonm {

// Directivity of a source: a four-channel ramped biquad (0 and 1 feed the
// left and right ear paths, 2 and 3 the shoulder paths).
struct SonmSourceRadiationFilter {
    ActiveBiquadFilterMultiChannel* filter = nullptr;
    float lastLowGainDb = 0.f;
    float lastHighGainDb = 0.f;
    bool designed = false;
    memory::Allocator* allocator = nullptr;
};

bool SonmSourceRadiationFilter_create(SonmSourceRadiationFilter** out, memory::Allocator* allocator);
void SonmSourceRadiationFilter_destroy(SonmSourceRadiationFilter* filter);
void SonmSourceRadiationFilter_reset(SonmSourceRadiationFilter* filter);
// Shelf from size (low band) and off-axis attenuation at `angleDeg` from the
// source's facing direction (high band); sets the four-channel target when
// the gains change. False when the design is refused.
bool SonmSourceRadiationFilter_designSourceRadiationFilter(SonmSourceRadiationFilter* filter,
                                                           float sampleRate, float angleDeg,
                                                           float size, float offAxis);

}  // namespace sonm
