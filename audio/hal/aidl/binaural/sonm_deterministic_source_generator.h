#pragma once

#include "audio/hal/aidl/binaural/geometry.h"
#include "audio/hal/aidl/binaural/sonm_room.h"
#include "audio/hal/aidl/binaural/sonm_source_bundle.h"

// Image-source generation and per-block geometry of a source bundle.

namespace sonm {

// Builds the image sources up to `maxOrder` (at most 3) breadth first, with
// the visibility tests of the room; at most 100 are kept. Runs when the
// room changes (it may allocate). False when memory runs out.
bool SonmDeterministicSourceGenerator_generateMirrorSources(SonmSourceBundle* bundle,
                                                            const SonmRoom* room, float sampleRate,
                                                            int maxOrder);
// Moves the direct source (and, unless skipped, its images) to `position`
// facing the yaw and pitch of `rotation`. Allocation free.
void SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(
        SonmSourceBundle* bundle, const SonmRoom* room, const geoPoint& position,
        const geoRotation& rotation, bool skipImages);
// Distances, gains, delays, radiation filters, ranking and activation.
// Allocation free.
void SonmDeterministicSourceGenerator_updateSourceListenerGeometry(
        const geoPoint& listenerPosition, SonmSourceBundle* bundle, const SonmRoom* room,
        float sampleRate, int activeCount, float size, float offAxis, float decorrelation,
        float earlyReflectionGain);

// Distance gain: 1/d beyond 1 m, a capped near-field boost closer.
float SonmDeterministicSourceGenerator_distanceGain(float distance);

}  // namespace sonm
