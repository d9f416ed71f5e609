#pragma once

#include "audio/hal/aidl/binaural/geometry.h"

// Shoebox room: six walls spanning [0, width] x [0, depth] x [0, height],
// reverberation times and per-wall subband gains from the Sabine model.
// A room is a value; the scene owns one copy and processors point at it.

namespace sonm {

enum WallIndex : int {
    kWallFloor = 0,      // z = 0
    kWallCeiling = 1,    // z = height
    kWallFront = 2,      // y = depth
    kWallRight = 3,      // x = width
    kWallBack = 4,       // y = 0
    kWallLeft = 5,       // x = 0
    kWallCount = 6,
};

// Low, mid and high band values, indexable 0..2.
struct RoomSubbandGain {
    float low = 0.f;
    float mid = 0.f;
    float high = 0.f;
    float& operator[](int band) { return band == 0 ? low : (band == 1 ? mid : high); }
    float operator[](int band) const { return band == 0 ? low : (band == 1 ? mid : high); }
};

// Reverberation times in seconds.
struct RoomSubbandT60 {
    float low = 0.f;
    float mid = 0.f;
    float high = 0.f;
    float& operator[](int band) { return band == 0 ? low : (band == 1 ? mid : high); }
    float operator[](int band) const { return band == 0 ? low : (band == 1 ? mid : high); }
};

struct geoWall {
    bool valid = false;
    geoPoint corners[4];  // in order around the wall
    geoPlane plane;       // normal toward the room centre
    geoPoint centroid;
    float area = 0.f;
    RoomSubbandGain gains;  // dB
    float scatteringCoefficient = 0.1f;
    float scatteringFrequency = 3000.f;
};

constexpr int kRoomSizePresetCount = 5;
constexpr int kAbsorptionPresetCount = 7;
constexpr float kRoomMaxRT60 = 3.0f;

struct RoomSizePresetInfo {
    float width, depth, height, minRT60;
};
extern const RoomSizePresetInfo kRoomSizePresets[kRoomSizePresetCount];
// Per preset and wall: 1 reflective, 0 absorbent.
extern const int kAbsorptionDistribution[kAbsorptionPresetCount][kWallCount];
// dB per unit of variation, by wall.
extern const float kWallVariationWeights[kWallCount];

struct SonmRoom {
    float volume = 0.f;
    float surface = 0.f;
    float innerRadius = 0.f;
    geoWall walls[kWallCount];
    int wallCount = kWallCount;
    float width = 0.f;
    float depth = 0.f;
    float height = 0.f;
    geoPoint centre;
    RoomSubbandT60 rt60;
    float minRT60 = 0.f;
    int sizePreset = 0;
    int absorptionPreset = 0;
    float absorptionIntensity = 0.f;
    float absorptionVariation = 0.f;

    // False for a size preset above 4 or an absorption preset above 6, or
    // when the wall gains cannot be computed; RT60s outside
    // [preset minimum, 3 s] are clipped with a printed notice.
    bool InitializeWithMetrics(int sizePreset, const RoomSubbandT60& t60s, int absorptionPreset,
                               float intensity, float variation);
};

void SonmRoom_CalculateWallsFromXYZ(SonmRoom* room, float width, float depth, float height);
bool SonmRoom_setRT60(SonmRoom* room, const RoomSubbandT60& t60s);
RoomSubbandT60 SonmRoom_getRT60(const SonmRoom* room);
void SonmRoom_getDimensions(const SonmRoom* room, float* width, float* depth, float* height);
geoPoint SonmRoom_getCenterPoint(const SonmRoom* room);
bool SonmRoom_setAbosorptionDistributionPreset(SonmRoom* room, int preset);
bool SonmRoom_setAbosorptionDistributionIntensity(SonmRoom* room, float intensity);
bool SonmRoom_setAbosorptionDistributionVariation(SonmRoom* room, float variation);
void SonmRoom_updateWallFilterGains(SonmRoom* room, int wall, const RoomSubbandGain& gains);
RoomSubbandGain SonmRoom_getFilterGainsForWall(const SonmRoom* room, int wall);
bool SonmRoom_isPointInsideRoom(const SonmRoom* room, const geoPoint& p);
bool SonmRoom_isPointOutsideBothParentWalls(const geoPoint& p, const SonmRoom* room, int wallA,
                                            int wallB);
bool SonmRoom_isWallInsideFieldAngle(const SonmRoom* room, int parentWall, int candidateWall,
                                     const geoPoint& p);

}  // namespace sonm
