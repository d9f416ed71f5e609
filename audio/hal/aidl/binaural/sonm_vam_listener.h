#pragma once

#include "audio/hal/aidl/binaural/geometry.h"

namespace sonm {

// The listener of one scene: position, head orientation and head-model
// settings. Owned by the scene; the scene engine lowers the moved and
// rotated flags after each rendered block.
struct SonmVAMListener {
    static constexpr int kMaxBlockheadIndex = 24;

    geoPoint position;
    geoQuaternion orientation;
    float pinnaBeta = 1.0f;
    float shadowScaling = 1.0f;
    int blockheadIndex = 12;
    float shoulderScale = 0.5f;
    float headWidth = 0.15f;  // ears at +-headWidth/2 on the x axis
    bool usePinnaPeak = true;
    bool usePinnaNotch = true;
    bool usePinnaShadow = true;
    bool useShoulderBounce = true;
    bool useNearFieldModel = false;
    bool moved = false;
    bool rotated = false;
};

void SonmVAMListener_initialize(SonmVAMListener* listener, const geoPoint& position,
                                const geoRotation& rotation);
geoPoint SonmVAMListener_getPosition(const SonmVAMListener* listener);
// Raises moved and returns true only when the point differs from the stored
// one; otherwise lowers moved and returns false.
bool SonmVAMListener_setPosition(SonmVAMListener* listener, const geoPoint& position);
geoQuaternion SonmVAMListener_getQuaternion(const SonmVAMListener* listener);
void SonmVAMListener_setQuaternion(SonmVAMListener* listener, const geoQuaternion& quaternion);
// Out-of-range indices are clamped to 0..24 and reported as false.
bool SonmVAMListener_setBlockheadIndex(SonmVAMListener* listener, int index);
void SonmVAMListener_setShoulderScale(SonmVAMListener* listener, float value);

}  // namespace sonm
