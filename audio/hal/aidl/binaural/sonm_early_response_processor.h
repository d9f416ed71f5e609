/*
 * Holds the state and the calls that turn one object's input into two ear signals. create comes
 * first and initialize second, because the room, sample rate and source placement come from
 * initialize. Setters write fields and raise a flag; processAudio reads the fields and lowers the
 * flag in a block that updates.
 */
#pragma once

#include "audio/hal/aidl/binaural/allocator.h"
#include "audio/hal/aidl/binaural/sonm_binaural_object_render_pipeline.h"
#include "audio/hal/aidl/binaural/sonm_room.h"
#include "audio/hal/aidl/binaural/sonm_source_bundle.h"
#include "audio/hal/aidl/binaural/sonm_source_radiation_filter.h"
#include "audio/hal/aidl/binaural/sonm_vam_listener.h"

namespace sonm {

// Direct sound and early reflections of one sound object. Owns its pipeline
// and source bundle; points at the scene's room. Setters run between blocks
// on the render thread; setRoom may allocate, processAudio never does.
struct SonmEarlyResponseProcessor {
    SonmBinauralObjectRenderPipeline* pipeline = nullptr;
    SonmSourceRadiationFilter* lateSendRadiation = nullptr;
    const SonmRoom* room = nullptr;
    // Linear amplitude, not decibels; the setter keeps it between 0.01 and 1.
    float earlyReflectionInputGain = 1.f;
    bool radiationEnabled = true;
    // Starts true so that the first updating block computes the geometry before rendering.
    bool dirty = true;
    // In the room's coordinates, with one corner at the origin; setRoom may move it.
    geoPoint position;
    geoRotation rotation;
    float size = 0.f;
    float offAxis = 0.7f;
    SonmSourceBundle* bundle = nullptr;
    // Handed to the geometry update, not to source generation, which uses a fixed mirror order.
    int earlyReflectionCount = 4;
    float decorrelation = 1.f;
    float sampleRate = 0.f;
    // Supplies the struct and its parts and later frees the struct, so it must outlive the
    // processor.
    memory::Allocator* allocator = nullptr;
};

bool SonmEarlyResponseProcessor_create(SonmEarlyResponseProcessor** out, memory::Allocator* allocator);
void SonmEarlyResponseProcessor_destroy(SonmEarlyResponseProcessor* proc);
bool SonmEarlyResponseProcessor_initialize(SonmEarlyResponseProcessor* proc,
                                           const SonmVAMListener* listener, const SonmRoom* room,
                                           int count, float rate, int block,
                                           const geoPoint& position, const geoRotation& rotation,
                                           float size, float offAxis);
// Keeps the pointer, so the room must stay alive until it is replaced or the processor is
// destroyed.
bool SonmEarlyResponseProcessor_setRoom(SonmEarlyResponseProcessor* proc, const SonmRoom* room);
void SonmEarlyResponseProcessor_updateSourcePosition(SonmEarlyResponseProcessor* proc,
                                                     const geoPoint& position,
                                                     const geoRotation& rotation,
                                                     bool earlyEnabled);
void SonmEarlyResponseProcessor_updateSourceModel(SonmEarlyResponseProcessor* proc, float size,
                                                  float offAxis);
bool SonmEarlyResponseProcessor_setEarlyReflectionInputGain(SonmEarlyResponseProcessor* proc,
                                                            float db);
// Renders one block of the object into outputs[0] (left) and outputs[1].
void SonmEarlyResponseProcessor_processAudio(SonmEarlyResponseProcessor* proc, const float* input,
                                             float* const outputs[2], int n,
                                             const SonmVAMListener* listener, bool directEnabled,
                                             bool earlyEnabled, bool skipUpdate);

}  // namespace sonm
