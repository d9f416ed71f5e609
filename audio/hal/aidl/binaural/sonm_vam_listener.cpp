// Stores the listener's pose and head-model settings, and raises the moved and rotated flags that
// tell the rendering side what changed. Setters bring out-of-range settings into range instead of
// leaving the old value.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_vam_listener.h"

namespace sonm {

void SonmVAMListener_initialize(SonmVAMListener* listener, const geoPoint& position,
                                const geoRotation& rotation) {
    listener->position = position;
    listener->orientation = geo::eulerAngleToQuaternion(rotation);
    // Both flags go up whatever the pose was before, so a fresh listener counts as changed.
    listener->moved = true;
    listener->rotated = true;
}

geoPoint SonmVAMListener_getPosition(const SonmVAMListener* listener) {
    return listener->position;
}

bool SonmVAMListener_setPosition(SonmVAMListener* listener, const geoPoint& position) {
    const geoPoint& old = listener->position;
    // The comparison is exact, so even the smallest step counts as a move.
    if (old.x == position.x && old.y == position.y && old.z == position.z) {
        listener->moved = false;
        return false;
    }
    listener->position = position;
    listener->moved = true;
    return true;
}

geoQuaternion SonmVAMListener_getQuaternion(const SonmVAMListener* listener) {
    return listener->orientation;
}

// Unlike the position setter, this raises the flag even for an equal quaternion, and it stores the
// value without normalising it.
void SonmVAMListener_setQuaternion(SonmVAMListener* listener, const geoQuaternion& quaternion) {
    listener->orientation = quaternion;
    listener->rotated = true;
}

// False means adjusted, not ignored: 30 stores 24 and -1 stores 0.
bool SonmVAMListener_setBlockheadIndex(SonmVAMListener* listener, int index) {
    if (index < 0) {
        listener->blockheadIndex = 0;
        return false;
    }
    if (index > SonmVAMListener::kMaxBlockheadIndex) {
        listener->blockheadIndex = SonmVAMListener::kMaxBlockheadIndex;
        return false;
    }
    listener->blockheadIndex = index;
    return true;
}

void SonmVAMListener_setShoulderScale(SonmVAMListener* listener, float value) {
    // The negated test also turns NaN into 0.
    if (!(value >= 0.f)) value = 0.f;
    if (value > 1.f) value = 1.f;
    listener->shoulderScale = value;
}

}  // namespace sonm
