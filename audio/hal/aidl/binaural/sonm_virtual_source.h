#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/filters.h"
#include "audio/hal/aidl/binaural/geometry.h"
#include "audio/hal/aidl/binaural/sonm_source_radiation_filter.h"

namespace sonm {

// One direct or image source: geometry, per-ear rendering state and the
// filters of its path. Owned by a source bundle; filters are created in
// Initialize and freed in DeInitialize (never while rendering).
struct SonmVirtualSource {
    static constexpr int kMaxOrder = 3;

    geoPoint position;
    geoVector facing{0.f, -1.f, 0.f};
    geoVector sourceToListener;
    float distance = 0.1f;
    float rankingGain = 1.f;
    float wallGainProduct = 1.f;  // product of the path's high-band wall gains
    int reflectionOrder = 0;
    int walls[kMaxOrder] = {-1, -1, -1};  // first wall first
    bool barred = false;
    bool active = false;
    bool activating = false;
    bool deactivating = false;

    float interauralDelay[2] = {3.f, 3.f};
    float previousTotalDelay[2] = {3.f, 3.f};
    float earGain[2] = {1.f, 1.f};
    float previousEarGain[2] = {1.f, 1.f};
    float shoulderDelay[2] = {3.f, 3.f};
    float previousShoulderDelay[2] = {3.f, 3.f};
    float shoulderGain[2] = {1.f, 1.f};
    float previousShoulderGain[2] = {1.f, 1.f};

    float propagationDelay = 0.f;
    float distanceGain = 1.f;
    float previousDistanceGain = 1.f;

    SonmSourceRadiationFilter* radiationFilter = nullptr;
    ActivePoleZeroFilterMono* headShadow[2] = {nullptr, nullptr};
    ActiveBiquadFilterMultiChannel* wallFilters[kMaxOrder] = {nullptr, nullptr, nullptr};
    ActiveBiquadFilterMultiChannel* scatteringFilter = nullptr;  // image sources only
    int filterOrder = -1;  // path length the filters were made for; -1 none
    memory::Allocator* allocator = nullptr;

    // (Re)creates the filters for a path of `order` walls (0..3), or only
    // resets them when called again with the same order and allocator.
    bool Initialize(int order, memory::Allocator* allocator);
    void DeInitialize();
    void ResetRenderState();
    int LastWall() const { return reflectionOrder > 0 ? walls[reflectionOrder - 1] : -1; }
};

}  // namespace sonm
