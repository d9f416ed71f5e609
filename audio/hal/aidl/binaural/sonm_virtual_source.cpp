// Creates, resets and frees the filters along one source's path to the two ears. A source is
// initialised for a number of wall reflections; repeating that with the same order and allocator
// only clears state, while a change rebuilds everything. Position, walls and reflectionOrder are
// left for the caller to set.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_virtual_source.h"

#include <android-base/logging.h>

namespace sonm {

void SonmVirtualSource::ResetRenderState() {
    // Current and previous values are made equal, so no change is carried over from the source's
    // earlier use.
    for (int ear = 0; ear < 2; ++ear) {
        interauralDelay[ear] = previousTotalDelay[ear] = 3.f;
        shoulderDelay[ear] = previousShoulderDelay[ear] = 3.f;
        earGain[ear] = previousEarGain[ear] = 1.f;
        shoulderGain[ear] = previousShoulderGain[ear] = 1.f;
    }
    distanceGain = previousDistanceGain = 1.f;
}

bool SonmVirtualSource::Initialize(int order, memory::Allocator* alloc) {
    if (order < 0 || order > kMaxOrder) return false;
    if (alloc == nullptr) alloc = memory::DefaultAllocator();
    // After DeInitialize filterOrder is -1, which no valid order matches, so this shortcut needs a
    // complete earlier setup.
    if (filterOrder == order && allocator == alloc) {
        SonmSourceRadiationFilter_reset(radiationFilter);
        for (ActivePoleZeroFilterMono* f : headShadow) ActivePoleZeroFilterMono_reset(f);
        for (int j = 0; j < order; ++j) ActiveBiquadFilterMultiChannel_reset(wallFilters[j]);
        if (scatteringFilter != nullptr) ActiveBiquadFilterMultiChannel_reset(scatteringFilter);
        ResetRenderState();
        return true;
    }
    // The old filters are released before their pointers are overwritten.
    DeInitialize();
    allocator = alloc;
    bool ok = SonmSourceRadiationFilter_create(&radiationFilter, alloc) &&
              ActivePoleZeroFilterMono_create(&headShadow[0], alloc) &&
              ActivePoleZeroFilterMono_create(&headShadow[1], alloc);
    for (int j = 0; ok && j < order; ++j) {
        ok = ActiveBiquadFilterMultiChannel_create(&wallFilters[j], 2, alloc);
    }
    // A direct source has no scattering filter, hence the null test in the reset branch.
    if (ok && order > 0) ok = ActiveBiquadFilterMultiChannel_create(&scatteringFilter, 2, alloc);
    if (!ok) {
        LOG(DEBUG) << __func__ << ": out of memory for order " << order;
        // Frees whatever was created before the failure, leaving no half-built source.
        DeInitialize();
        return false;
    }
    // Set only after every creation succeeded, as it vouches for the whole filter set.
    filterOrder = order;
    ResetRenderState();
    return true;
}

// Clearing each pointer and the order lets this run again, or before a new Initialize, without
// touching freed filters.
void SonmVirtualSource::DeInitialize() {
    SonmSourceRadiationFilter_destroy(radiationFilter);
    radiationFilter = nullptr;
    for (ActivePoleZeroFilterMono*& f : headShadow) {
        ActivePoleZeroFilterMono_destroy(f);
        f = nullptr;
    }
    for (ActiveBiquadFilterMultiChannel*& f : wallFilters) {
        ActiveBiquadFilterMultiChannel_destroy(f);
        f = nullptr;
    }
    ActiveBiquadFilterMultiChannel_destroy(scatteringFilter);
    scatteringFilter = nullptr;
    filterOrder = -1;
}

}  // namespace sonm
