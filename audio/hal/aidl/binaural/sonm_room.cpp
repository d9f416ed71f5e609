// Models a box-shaped room with one corner at the origin, and answers geometric questions about
// points and walls. Initialisation takes a size preset, builds six walls, clips the reverberation
// times and passes the result to the Sabine model. The setters run that model again with one value
// replaced and the others taken from the room. Wall indices follow one order throughout: floor,
// ceiling, y = depth, x = width, y = 0, x = 0. The inside and outside tests depend on wall normals
// that point into the room.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_room.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstdio>

#include "audio/hal/aidl/binaural/sonm_sabine_model.h"

namespace sonm {

// The row number is the size preset. The last value of a row is the shortest reverberation time
// allowed, rising from 0.15 for the small rooms to 0.55 for the largest.
const RoomSizePresetInfo kRoomSizePresets[kRoomSizePresetCount] = {
        {6.f, 4.f, 3.f, 0.15f},    {9.f, 6.f, 3.f, 0.15f},     {12.f, 10.f, 5.f, 0.25f},
        {20.f, 15.f, 8.f, 0.35f},  {30.f, 20.f, 15.f, 0.55f},
};

// The row is the preset and the column the wall index. Preset 4 marks floor and ceiling, preset 5
// the floor alone.
const int kAbsorptionDistribution[kAbsorptionPresetCount][kWallCount] = {
        // floor, ceiling, y = depth, x = width, y = 0, x = 0
        {0, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 0, 1}, {0, 0, 1, 0, 1, 0}, {1, 0, 1, 0, 1, 0},
        {1, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1},
};

const float kWallVariationWeights[kWallCount] = {-1.2518f, -0.149f, -2.7081f,
                                                 -2.8344f, -1.4726f, -1.4678f};

void SonmRoom_CalculateWallsFromXYZ(SonmRoom* room, float width, float depth, float height) {
    const float W = width, D = depth, H = height;
    // Each wall's corners run round its edge, so neighbours in the list share a side. The area
    // below and the side planes of the field angle test both need this, and a diagonal order would
    // break them.
    const geoPoint corners[kWallCount][4] = {
            {{0, 0, 0}, {W, 0, 0}, {W, D, 0}, {0, D, 0}},  // floor
            {{0, 0, H}, {W, 0, H}, {W, D, H}, {0, D, H}},  // ceiling
            {{0, D, 0}, {W, D, 0}, {W, D, H}, {0, D, H}},  // y = depth
            {{W, 0, 0}, {W, D, 0}, {W, D, H}, {W, 0, H}},  // x = width
            {{0, 0, 0}, {W, 0, 0}, {W, 0, H}, {0, 0, H}},  // y = 0
            {{0, 0, 0}, {0, D, 0}, {0, D, H}, {0, 0, H}},  // x = 0
    };
    room->width = W;
    room->depth = D;
    room->height = H;
    room->centre = {W / 2.f, D / 2.f, H / 2.f};
    room->volume = W * D * H;
    // Reset because the loop adds to it. A room of 6 x 4 x 3 ends up with a surface of 108 and a
    // volume of 72.
    room->surface = 0.f;
    room->wallCount = kWallCount;
    for (int w = 0; w < kWallCount; ++w) {
        geoWall& wall = room->walls[w];
        geoPoint centroid;
        for (int k = 0; k < 4; ++k) {
            wall.corners[k] = corners[w][k];
            centroid.x += corners[w][k].x / 4.f;
            centroid.y += corners[w][k].y / 4.f;
            centroid.z += corners[w][k].z / 4.f;
        }
        wall.centroid = centroid;
        wall.plane = geo::planeFromPoints(corners[w][0], corners[w][1], corners[w][2]);
        // The corner lists do not all wind the same way as seen from inside, so the raw normals
        // may point either way. Turning them towards the centre makes a positive distance mean the
        // inner side.
        geo::checkDirectionOfNormalOfPlane(&wall.plane, room->centre);
        // The product of two adjacent sides is the area because every wall is a rectangle: 6 x 4
        // gives 24 for the smallest floor.
        wall.area = geo::euclideanNorm(geoVector(corners[w][0], corners[w][1])) *
                    geo::euclideanNorm(geoVector(corners[w][1], corners[w][2]));
        wall.valid = true;
        room->surface += wall.area;
    }
    float smallest = W < D ? W : D;
    if (H < smallest) smallest = H;
    // Slightly under half the smallest dimension, so a sphere of this radius around the centre
    // stays clear of the walls. A height of 3 gives about 1.493.
    room->innerRadius = 0.49751243f * smallest;
}

bool SonmRoom::InitializeWithMetrics(int size, const RoomSubbandT60& t60s, int absorption,
                                     float intensity, float variation) {
    if (size < 0 || size >= kRoomSizePresetCount || absorption < 0 ||
        absorption >= kAbsorptionPresetCount) {
        LOG(DEBUG) << __func__ << ": unknown preset size=" << size << " absorption=" << absorption;
        return false;
    }
    const RoomSizePresetInfo& preset = kRoomSizePresets[size];
    // All changes go into a copy that is assigned back only at the end, so a failure in the model
    // leaves this room as it was.
    SonmRoom room = *this;
    SonmRoom_CalculateWallsFromXYZ(&room, preset.width, preset.depth, preset.height);
    room.minRT60 = preset.minRT60;
    room.sizePreset = size;
    RoomSubbandT60 clipped = t60s;
    for (int b = 0; b < 3; ++b) {
        // Each band is clipped on its own: 0.2 in the largest preset becomes 0.55. NaN is neither
        // below nor above a limit, so it reaches the last branch, where it is found by being
        // unequal to itself.
        if (clipped[b] < preset.minRT60) {
            printf("t60 value of %f provided was below the minimum for the given room preset, will "
                   "be clipped to minimum. Min T60 = %f\n",
                   clipped[b], preset.minRT60);
            clipped[b] = preset.minRT60;
        } else if (clipped[b] > kRoomMaxRT60) {
            printf("t60 value of %f provided was above the maximum, and will be clipped to "
                   "Maximum. Max T60 = %f\n",
                   clipped[b], kRoomMaxRT60);
            clipped[b] = kRoomMaxRT60;
        } else if (!(clipped[b] == clipped[b])) {
            clipped[b] = preset.minRT60;  // NaN
        }
    }
    // Pushes the clipping messages out now, as buffered standard output could otherwise hold them
    // back.
    fflush(stdout);
    room.rt60 = clipped;
    if (!SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(&room, absorption, clipped,
                                                                         intensity, variation)) {
        return false;
    }
    *this = room;
    return true;
}

// Refuses values outside the limits instead of clipping them as initialisation does. The negated
// comparisons refuse NaN too, and one bad band rejects the whole set.
bool SonmRoom_setRT60(SonmRoom* room, const RoomSubbandT60& t60s) {
    for (int b = 0; b < 3; ++b) {
        if (!(t60s[b] >= room->minRT60) || !(t60s[b] <= kRoomMaxRT60)) return false;
    }
    if (!SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(
                room, room->absorptionPreset, t60s, room->absorptionIntensity,
                room->absorptionVariation)) {
        return false;
    }
    // Stored only once the model has accepted the times, so after a failure getRT60 still returns
    // the previous ones.
    room->rt60 = t60s;
    return true;
}

RoomSubbandT60 SonmRoom_getRT60(const SonmRoom* room) {
    return room->rt60;
}

// Null pointers are skipped, so a caller can ask for a single dimension.
void SonmRoom_getDimensions(const SonmRoom* room, float* width, float* depth, float* height) {
    if (width != nullptr) *width = room->width;
    if (depth != nullptr) *depth = room->depth;
    if (height != nullptr) *height = room->height;
}

geoPoint SonmRoom_getCenterPoint(const SonmRoom* room) {
    return room->centre;
}

// Checks the row number, then reruns the model with the room's current times, intensity and
// variation.
bool SonmRoom_setAbosorptionDistributionPreset(SonmRoom* room, int preset) {
    if (preset < 0 || preset >= kAbsorptionPresetCount) return false;
    return SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(
            room, preset, room->rt60, room->absorptionIntensity, room->absorptionVariation);
}

bool SonmRoom_setAbosorptionDistributionIntensity(SonmRoom* room, float intensity) {
    // Both ends of the range are accepted. Negating the whole test makes NaN fail as well.
    if (!(intensity >= 0.f && intensity <= 1.f)) return false;
    return SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(
            room, room->absorptionPreset, room->rt60, intensity, room->absorptionVariation);
}

bool SonmRoom_setAbosorptionDistributionVariation(SonmRoom* room, float variation) {
    if (!(variation >= 0.f && variation <= 1.f)) return false;
    return SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(
            room, room->absorptionPreset, room->rt60, room->absorptionIntensity, variation);
}

// An index outside the six walls is ignored without any report to the caller.
void SonmRoom_updateWallFilterGains(SonmRoom* room, int wall, const RoomSubbandGain& gains) {
    if (wall < 0 || wall >= kWallCount) return;
    room->walls[wall].gains = gains;
}

RoomSubbandGain SonmRoom_getFilterGainsForWall(const SonmRoom* room, int wall) {
    // A bad index gives value-initialised gains instead of a read outside the array.
    if (wall < 0 || wall >= kWallCount) return {};
    return room->walls[wall].gains;
}

// A box is convex, so a point is inside exactly when it is on the inner side of every wall. A
// point lying on a wall has distance 0 and counts as inside.
bool SonmRoom_isPointInsideRoom(const SonmRoom* room, const geoPoint& p) {
    for (int w = 0; w < room->wallCount; ++w) {
        if (geo::signedDistance(room->walls[w].plane, p) < 0.f) return false;
    }
    return true;
}

bool SonmRoom_isPointOutsideBothParentWalls(const geoPoint& p, const SonmRoom* room, int wallA,
                                            int wallB) {
    if (wallA < 0 || wallA >= kWallCount || wallB < 0 || wallB >= kWallCount) return false;
    // Strictly negative, so a point on a wall is not outside it, in agreement with the inside
    // test. The point (-1, -1, 1) is outside walls 4 and 5, so that pair gives true.
    return geo::signedDistance(room->walls[wallA].plane, p) < 0.f &&
           geo::signedDistance(room->walls[wallB].plane, p) < 0.f;
}

// Treats p as the tip of a pyramid whose edges run through the parent wall's corners, and tests
// whether the candidate's centroid lies within its four sides. Only the centroid counts, so a wall
// that is partly inside can still be refused.
bool SonmRoom_isWallInsideFieldAngle(const SonmRoom* room, int parentWall, int candidateWall,
                                     const geoPoint& p) {
    if (parentWall < 0 || parentWall >= kWallCount || candidateWall < 0 ||
        candidateWall >= kWallCount) {
        return false;
    }
    const geoWall& parent = room->walls[parentWall];
    const geoPoint& target = room->walls[candidateWall].centroid;
    for (int k = 0; k < 4; ++k) {
        // The remainder closes the outline: for k = 3 the side runs from corner 3 back to corner
        // 0.
        geoPlane side = geo::planeFromPoints(p, parent.corners[k], parent.corners[(k + 1) % 4]);
        // The parent's centroid is inside the pyramid, so facing each side towards it makes
        // negative distances mean outside, whatever the corner winding or the position of p.
        geo::checkDirectionOfNormalOfPlane(&side, parent.centroid);
        // A small tolerance for centroids that lie on a side plane.
        if (geo::signedDistance(side, target) < -1e-4f) return false;
    }
    return true;
}

}  // namespace sonm
