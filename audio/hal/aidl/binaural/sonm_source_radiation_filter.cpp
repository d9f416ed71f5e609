// Shapes a source's sound by its size and by how far it is turned from the listener. Each design
// call turns these into low and high shelf gains and passes new filter targets on only when a gain
// has changed since the last accepted design.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_source_radiation_filter.h"

#include <cmath>

namespace sonm {

bool SonmSourceRadiationFilter_create(SonmSourceRadiationFilter** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    SonmSourceRadiationFilter* filter = memory::NewObject<SonmSourceRadiationFilter>(allocator);
    if (filter == nullptr) return false;
    filter->allocator = allocator;
    if (!ActiveBiquadFilterMultiChannel_create(&filter->filter, 4, allocator)) {
        memory::DeleteObject(allocator, filter);
        return false;
    }
    *out = filter;
    return true;
}

void SonmSourceRadiationFilter_destroy(SonmSourceRadiationFilter* filter) {
    if (filter == nullptr) return;
    ActiveBiquadFilterMultiChannel_destroy(filter->filter);
    memory::DeleteObject(filter->allocator, filter);
}

void SonmSourceRadiationFilter_reset(SonmSourceRadiationFilter* filter) {
    ActiveBiquadFilterMultiChannel_reset(filter->filter);
    // Makes the next design call set targets even if its gains equal the stored ones.
    filter->designed = false;
}

bool SonmSourceRadiationFilter_designSourceRadiationFilter(SonmSourceRadiationFilter* filter,
                                                           float sampleRate, float angleDeg,
                                                           float size, float offAxis) {
    if (!std::isfinite(angleDeg)) return false;
    // Wraps the angle to -180..180, so 270 becomes -90. With offAxis 1 that gives a high gain of
    // -12 dB, and facing directly away gives -24 dB.
    float angle = std::fmod(angleDeg, 360.f);
    if (angle > 180.f) angle -= 360.f;
    if (angle < -180.f) angle += 360.f;
    const float axis = std::fmin(std::fmax(offAxis, 0.f), 1.f);
    const float extent = std::fmin(std::fmax(size, 0.f), 1.f);
    const float high = -24.f * axis * std::fabs(angle) / 180.f;
    // Size 0 cuts the low band by 12 dB; size 1 leaves it flat.
    const float low = 12.f * extent - 12.f;
    // The sample rate is not compared, so a new rate with equal gains needs a reset first.
    if (filter->designed && high == filter->lastHighGainDb && low == filter->lastLowGainDb) {
        return true;
    }
    iirCoeffs coeffs;
    if (!TripleShelfFilter_DesignWithParameters(sampleRate, &coeffs, low, 0.f, high, 500.f, 550.f)) {
        return false;
    }
    ActiveBiquadFilterMultiChannel_setNewTargets(filter->filter, coeffs);
    filter->lastLowGainDb = low;
    filter->lastHighGainDb = high;
    filter->designed = true;
    return true;
}

}  // namespace sonm
