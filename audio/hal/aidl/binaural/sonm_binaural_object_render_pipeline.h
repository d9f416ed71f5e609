#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/delay_lines.h"
#include "audio/hal/aidl/binaural/filters.h"
#include "audio/hal/aidl/binaural/sonm_source_bundle.h"
#include "audio/hal/aidl/binaural/sonm_vam_listener.h"
#include "audio/hal/aidl/binaural/spherical_harmonics.h"

namespace sonm {

struct ObjectRenderMetaData {
    bool applyRadiationFilter = true;
};

// Renders the virtual sources of one sound object into two ear buffers:
// fractional propagation delay, radiation/wall/scattering filters, head
// model and shoulder reflection. Buffers are sized in initialize; rendering
// never allocates. Driven by one early-response processor on the render
// thread.
struct SonmBinauralObjectRenderPipeline {
    SincDelay* delay = nullptr;
    bool ready = false;
    // Per ear (left, right).
    float* earBuffer[2] = {};
    float* shoulderBuffer[2] = {};
    float* scatterBuffer[2] = {};
    float* rampBuffer[2] = {};
    int blockSize = 0;
    float sampleRate = 0.f;
    StaticPoleZeroFilter* shoulderShadow = nullptr;
    StaticBiquadFilter* shoulderBandpass = nullptr;
    ActiveBiquadFilterMono* pinnaResonance[2] = {};
    ActiveBiquadFilterMono* pinnaNotch1[2] = {};
    ActiveBiquadFilterMono* pinnaNotch2[2] = {};
    ActiveBiquadFilterMono* nearField[2] = {};
    ActivePoleZeroFilterMono* pinnaShadow[2] = {};
    float weights[2][sh::kSixthOrderCount] = {};
    // Image sources are rendered four at a time: per-lane delay reads and
    // lane-interleaved work blocks (4 floats per sample) for each ear.
    static constexpr int kLanes = 4;
    float* laneRead[kLanes][2] = {};
    float* laneWork[2] = {};
    float* laneScatter[2] = {};
    memory::Allocator* allocator = nullptr;

    // False when rate or block is below 1 or memory runs out.
    bool initialize(float rate, int block);
    void release();
    void computeSpatialParameters(SonmSourceBundle* bundle, const SonmVAMListener* listener,
                                  const ObjectRenderMetaData& metadata);
    // Adds one source to outputs[0] (left) and outputs[1] (right); n is at
    // most the block size.
    void RenderSource(const SonmVAMListener* listener, SonmVirtualSource* source, bool isDirect,
                      const ObjectRenderMetaData& metadata, float* const outputs[2], int n);
    // Adds `count` image sources to the outputs; the same samples as calling
    // RenderSource for each of them in order.
    void RenderImageSources(SonmVirtualSource* const* sources, int count,
                            const ObjectRenderMetaData& metadata, float* const outputs[2], int n);
    void updateInactiveSources(const ObjectRenderMetaData& metadata,
                               const SonmVAMListener* listener, SonmSourceBundle* bundle);
};

bool SonmBinauralObjectRenderPipeline_create(SonmBinauralObjectRenderPipeline** out,
                                             memory::Allocator* allocator);
void SonmBinauralObjectRenderPipeline_destroy(SonmBinauralObjectRenderPipeline* pipeline);

}  // namespace sonm
