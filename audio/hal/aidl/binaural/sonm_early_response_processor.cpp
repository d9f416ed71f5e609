// Renders the direct sound and the early reflections of one sound object, block by block. create
// allocates the parts; initialize stores the source state and calls setRoom, which fills the
// bundle with a direct source and its mirror sources. Setters change the stored state and raise
// dirty instead of recomputing at once. processAudio then refreshes geometry and spatial
// parameters where needed, pushes the input into the pipeline's delay and renders from there.
// initialize must succeed before blocks are rendered, because the room and sample rate come from
// it.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_early_response_processor.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstdio>

#include "audio/hal/aidl/binaural/sonm_deterministic_source_generator.h"

namespace sonm {
namespace {

// Order used when setRoom generates the mirror sources. Which of them are rendered is decided in
// each block by their active flags.
constexpr int kMirrorOrder = 3;

// Needs proc->sampleRate, so the rate must be stored before this is called.
void DesignLateSendRadiation(SonmEarlyResponseProcessor* proc) {
    SonmSourceRadiationFilter_designSourceRadiationFilter(proc->lateSendRadiation, proc->sampleRate,
                                                          90.f, 0.3f, 0.7f);
}

}  // namespace

bool SonmEarlyResponseProcessor_create(SonmEarlyResponseProcessor** out,
                                       memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    auto* proc = memory::NewObject<SonmEarlyResponseProcessor>(allocator);
    if (proc == nullptr) return false;
    proc->allocator = allocator;
    // The chain stops at the first failure, so members not reached are still null when destroy
    // runs. out is written only once all three parts exist.
    if (!SonmBinauralObjectRenderPipeline_create(&proc->pipeline, allocator) ||
        !SonmSourceRadiationFilter_create(&proc->lateSendRadiation, allocator) ||
        !SonmSourceBundle_create(&proc->bundle, allocator)) {
        SonmEarlyResponseProcessor_destroy(proc);
        return false;
    }
    *out = proc;
    return true;
}

void SonmEarlyResponseProcessor_destroy(SonmEarlyResponseProcessor* proc) {
    if (proc == nullptr) return;
    SonmBinauralObjectRenderPipeline_destroy(proc->pipeline);
    SonmSourceRadiationFilter_destroy(proc->lateSendRadiation);
    SonmSourceBundle_destroy(proc->bundle);
    // The struct goes last because it holds both the part pointers and the allocator that frees
    // it.
    memory::DeleteObject(proc->allocator, proc);
}

bool SonmEarlyResponseProcessor_initialize(SonmEarlyResponseProcessor* proc,
                                           const SonmVAMListener* /*listener*/,
                                           const SonmRoom* room, int count, float rate, int block,
                                           const geoPoint& position, const geoRotation& rotation,
                                           float size, float offAxis) {
    // The pipeline is set up first, so a refused rate or block size leaves the stored source state
    // as it was.
    if (proc == nullptr || room == nullptr || !proc->pipeline->initialize(rate, block)) return false;
    proc->sampleRate = rate;
    proc->earlyReflectionCount = count;
    proc->position = position;
    proc->rotation = rotation;
    proc->size = size;
    proc->offAxis = offAxis;
    // setRoom reads sampleRate, position and rotation, so these are stored above. It may also move
    // the position.
    if (!SonmEarlyResponseProcessor_setRoom(proc, room)) return false;
    DesignLateSendRadiation(proc);
    proc->dirty = true;
    return true;
}

bool SonmEarlyResponseProcessor_setRoom(SonmEarlyResponseProcessor* proc, const SonmRoom* room) {
    if (proc == nullptr || room == nullptr) return false;
    proc->room = room;
    // A reference, so moving the point into the room changes the stored position as well.
    geoPoint& p = proc->position;
    const bool outside = p.x < 0.f || p.y <= 0.f || p.z <= 0.f || p.x >= room->width ||
                         p.y >= room->depth || p.z >= room->height;
    if (outside) {
        printf("LOGGING: SonmEarlyResponseProcessor_setRoom: Source at position x = %f, y = %f, "
               "z = %f is outside of the room and will be moved to be inside of the room.\n",
               p.x, p.y, p.z);
        if (p.x < 0.f) p.x = 0.01f;
        if (p.y <= 0.f) p.y = 0.01f;
        if (p.z <= 0.f) p.z = 0.01f;
        // Scaling by the room size keeps the point just inside the far wall: with width 5, x = 6
        // becomes 4.95.
        if (p.x >= room->width) p.x = 0.99f * room->width;
        if (p.y >= room->depth) p.y = 0.99f * room->depth;
        if (p.z >= room->height) p.z = 0.99f * room->height;
        printf("LOGGING: SonmEarlyResponseProcessor_setRoom: New source position is x = %f, "
               "y = %f, z = %f\n",
               p.x, p.y, p.z);
        fflush(stdout);
    }
    // Mirror sources are generated only if the direct source succeeded.
    bool ok = SonmSourceBundle_generateDirectSource(proc->bundle, p) &&
              SonmDeterministicSourceGenerator_generateMirrorSources(proc->bundle, room,
                                                                     proc->sampleRate, kMirrorOrder);
    SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(proc->bundle, room, p,
                                                                          proc->rotation, false);
    proc->dirty = true;
    if (!ok) LOG(DEBUG) << __func__ << ": source generation incomplete";
    return ok;
}

void SonmEarlyResponseProcessor_updateSourcePosition(SonmEarlyResponseProcessor* proc,
                                                     const geoPoint& position,
                                                     const geoRotation& rotation,
                                                     bool earlyEnabled) {
    proc->position = position;
    proc->rotation = rotation;
    // Unlike setRoom, this generates no sources. It repositions those already in the bundle, so
    // setRoom must have run first.
    SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(
            proc->bundle, proc->room, position, rotation, !earlyEnabled);
    proc->dirty = true;
}

void SonmEarlyResponseProcessor_updateSourceModel(SonmEarlyResponseProcessor* proc, float size,
                                                  float offAxis) {
    proc->size = size;
    proc->offAxis = offAxis;
    DesignLateSendRadiation(proc);
    proc->dirty = true;
}

bool SonmEarlyResponseProcessor_setEarlyReflectionInputGain(SonmEarlyResponseProcessor* proc,
                                                            float db) {
    // The negated range test refuses NaN as well as values outside -40 to 0 dB.
    if (!(db >= -40.f && db <= 0.f)) return false;
    // Decibels to amplitude: -20 dB gives 0.1 and the lower limit of -40 dB gives 0.01.
    proc->earlyReflectionInputGain = std::pow(10.f, db / 20.f);
    proc->dirty = true;
    return true;
}

void SonmEarlyResponseProcessor_processAudio(SonmEarlyResponseProcessor* proc, const float* input,
                                             float* const outputs[2], int n,
                                             const SonmVAMListener* listener, bool directEnabled,
                                             bool earlyEnabled, bool skipUpdate) {
    SonmBinauralObjectRenderPipeline* pipeline = proc->pipeline;
    // A block refused here leaves the outputs, the delay and the dirty flag untouched.
    if (!pipeline->ready || n <= 0 || n > pipeline->blockSize) return;
    ObjectRenderMetaData metadata;
    metadata.applyRadiationFilter = proc->radiationEnabled;
    // With skipUpdate a raised dirty flag stays raised, so the pending change is picked up by the
    // next block that does update.
    if (!skipUpdate) {
        if (listener->moved) proc->dirty = true;
        if (proc->dirty) {
            SonmDeterministicSourceGenerator_updateSourceListenerGeometry(
                    listener->position, proc->bundle, proc->room, proc->sampleRate,
                    proc->earlyReflectionCount, proc->size, proc->offAxis, proc->decorrelation,
                    proc->earlyReflectionInputGain);
        }
        // The geometry update takes the listener's position but not its rotation, so a pure head
        // turn recomputes only the spatial parameters. dirty is cleared after this test because
        // the test still needs it.
        if (listener->rotated || proc->dirty) {
            pipeline->computeSpatialParameters(proc->bundle, listener, metadata);
        }
        proc->dirty = false;
    }
    // The render calls below get no input pointer, so the block must be in the delay first. It is
    // pushed even with both parts disabled, which keeps the delay's history continuous.
    SincDelay_PushData(pipeline->delay, input, n);
    if (directEnabled) {
        pipeline->RenderSource(listener, &proc->bundle->direct, true, metadata, outputs, n);
    }
    if (earlyEnabled) {
        SonmVirtualSource* active[SonmSourceBundle::kMaxMirrorSources];
        int count = 0;
        // Collects the active images in a stack array, which avoids allocating here; mirrorCount
        // must not exceed kMaxMirrorSources.
        for (int i = 0; i < proc->bundle->mirrorCount; ++i) {
            SonmVirtualSource* image = proc->bundle->mirrors[i];
            if (image->active) active[count++] = image;
        }
        pipeline->RenderImageSources(active, count, metadata, outputs, n);
        pipeline->updateInactiveSources(metadata, listener, proc->bundle);
    }
}

}  // namespace sonm
