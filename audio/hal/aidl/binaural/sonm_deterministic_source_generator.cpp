// Builds a tree of image sources by mirroring the direct source in the room's walls, then
// refreshes their geometry as source and listener move. Generation stores in each image the path
// of wall indices that made it; the position update replays that path from the direct source. The
// geometry update turns positions into distance, gain, delay and radiation filter, sorts the
// images by ranking gain and flags the leading ones active. It reads the stored positions and
// facings, so the position update has to run before it. All three work on the same bundle, whose
// first mirrorCount entries are the live images.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_deterministic_source_generator.h"

#include <android-base/logging.h>

#include <cmath>

#include "audio/hal/aidl/binaural/sonm_binaural_model.h"
#include "audio/hal/aidl/binaural/sonm_sabine_model.h"

namespace sonm {
namespace {

// Offsets for the x component of an image's listener vector, scaled by the decorrelation argument
// and picked by list index modulo 10, so image 12 uses entry 2.
constexpr float kJitterX[10] = {-0.305f, -0.2718f, -0.1137f, 0.0118f, -0.6217f,
                                -0.3563f, 0.4515f,  -0.7062f, 0.6433f, 0.3455f};
constexpr float kJitterY[10] = {0.2687f, -0.1567f, -0.1988f, 0.732f,   -0.6934f,
                                0.5778f, 0.6199f,  0.4443f,  -0.6019f, -0.3572f};
constexpr float kMinDistance = 0.1f;

// Fills one image source mirrored from `parent` in `wall`.
bool MakeImage(SonmVirtualSource* image, const SonmVirtualSource& parent, int wall,
               const SonmRoom* room, float sampleRate, memory::Allocator* allocator) {
    // At most kMaxOrder, since the caller clamps the order; the walls array has exactly that many
    // slots.
    const int order = parent.reflectionOrder + 1;
    if (!image->Initialize(order, allocator)) return false;
    const geoPlane& plane = room->walls[wall].plane;
    image->position = geo::getMirrorPointAcrossPlane(plane, parent.position);
    image->facing = geo::reflectVectorAcrossPlane(parent.facing, plane);
    image->reflectionOrder = order;
    // Slots past the reflection order stay at -1, so loops over the path must stop at
    // reflectionOrder before indexing room walls. The path has to be complete before the gain loop
    // below reads it.
    for (int j = 0; j < SonmVirtualSource::kMaxOrder; ++j) image->walls[j] = -1;
    for (int j = 0; j < parent.reflectionOrder; ++j) image->walls[j] = parent.walls[j];
    image->walls[order - 1] = wall;
    // A barred image stays in the list but spawns no children. First-order images have no earlier
    // wall to test against and are never barred.
    image->barred = order >= 2 && SonmRoom_isPointOutsideBothParentWalls(image->position, room, wall,
                                                                          parent.LastWall());
    float product = 1.f;
    for (int j = 0; j < order; ++j) {
        const RoomSubbandGain& gains = room->walls[image->walls[j]].gains;
        // Decibels become a linear factor from the high band alone: two walls at -6 dB give about
        // 0.501 * 0.501 = 0.25.
        product *= std::pow(10.f, gains.high / 20.f);
        // A refused design keeps the filter's previous response.
        SonmSabineModel_updateWallFilterWithNewGains(gains, sampleRate, image->wallFilters[j]);
    }
    image->wallGainProduct = product;
    // Provisional until the first geometry update multiplies in the distance gain.
    image->rankingGain = product;
    iirCoeffs scattering;
    SonmSabineModel_designScatteringFilter(room->walls[0].scatteringCoefficient,
                                           room->walls[0].scatteringFrequency, sampleRate,
                                           &scattering);
    ActiveBiquadFilterMultiChannel_setCoeffs(image->scatteringFilter, scattering);
    return true;
}

}  // namespace

float SonmDeterministicSourceGenerator_distanceGain(float d) {
    // Both branches meet at 1 m, where the polynomial gives 12.0688 - 24.7443 + 12.6755 = 0 dB. At
    // 0.5 m it gives about 3.3 dB, a gain near 1.47; below roughly 0.15 m the 9.3 dB cap holds the
    // gain near 2.92.
    if (d > 1.f) return 1.f / d;
    const float db = std::fmin((12.0688f * d - 24.7443f) * d + 12.6755f, 9.3f);
    return std::pow(10.f, db / 20.f);
}

bool SonmDeterministicSourceGenerator_generateMirrorSources(SonmSourceBundle* bundle,
                                                            const SonmRoom* room, float sampleRate,
                                                            int maxOrder) {
    if (bundle == nullptr || room == nullptr) return false;
    if (maxOrder > SonmVirtualSource::kMaxOrder) maxOrder = SonmVirtualSource::kMaxOrder;
    bundle->mirrorCount = 0;  // existing entries are reused in order
    bool ok = true;
    bool full = false;
    // Parents of the current order are the half-open range [parentsBegin, parentsEnd). The first
    // pass sees only p = -1, the direct source; each later pass sees just the images added by the
    // pass before.
    int parentsBegin = -1;  // -1 stands for the direct source
    int parentsEnd = 0;
    for (int order = 1; order <= maxOrder && !full; ++order) {
        const int generatedBegin = bundle->mirrorCount;
        for (int p = parentsBegin; p < parentsEnd && !full; ++p) {
            const SonmVirtualSource& parent = p < 0 ? bundle->direct : *bundle->mirrors[p];
            if (parent.barred) continue;
            const int lastWall = parent.LastWall();
            for (int wall = 0; wall < kWallCount; ++wall) {
                // Mirroring twice in the same wall would land back on the parent's own parent.
                if (wall == lastWall) continue;
                if (order >= 2 &&
                    !SonmRoom_isWallInsideFieldAngle(room, lastWall, wall, parent.position)) {
                    continue;
                }
                // A full list still counts as success. Growth is breadth first, so the images left
                // out are of the highest order reached.
                if (bundle->mirrorCount >= SonmSourceBundle::kMaxMirrorSources) {
                    LOG(DEBUG) << __func__ << ": image list full at order " << order;
                    full = true;
                    break;
                }
                SonmVirtualSource* image = SonmSourceBundle_addMirrorSourceToList(bundle);
                if (image == nullptr || !MakeImage(image, parent, wall, room, sampleRate,
                                                   bundle->allocator)) {
                    // Drops the half-built image from the count; the complete ones before it
                    // remain usable although the result is false.
                    if (image != nullptr) --bundle->mirrorCount;
                    ok = false;
                    full = true;
                    break;
                }
            }
        }
        parentsBegin = generatedBegin;
        parentsEnd = bundle->mirrorCount;
    }
    // Handles entries left beyond the new count by an earlier, longer list.
    SonmSourceBundle_clearListAfterIndex(bundle, bundle->mirrorCount);
    return ok;
}

void SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(
        SonmSourceBundle* bundle, const SonmRoom* room, const geoPoint& position,
        const geoRotation& rotation, bool skipImages) {
    SonmVirtualSource& direct = bundle->direct;
    direct.position = position;
    direct.facing = geo::unitVectorFromOrientation(rotation.yaw, rotation.pitch);
    if (skipImages || room == nullptr) return;
    for (int i = 0; i < bundle->mirrorCount; ++i) {
        SonmVirtualSource* image = bundle->mirrors[i];
        // Starts from the direct source rather than a parent image, because ranking reorders the
        // list and parents can't be found by index. Walls are applied in the order they were hit,
        // as mirroring in different planes generally doesn't commute.
        geoPoint p = direct.position;
        geoVector f = direct.facing;
        for (int j = 0; j < image->reflectionOrder; ++j) {
            const geoPlane& plane = room->walls[image->walls[j]].plane;
            p = geo::getMirrorPointAcrossPlane(plane, p);
            f = geo::reflectVectorAcrossPlane(f, plane);
        }
        image->position = p;
        image->facing = f;
    }
}

void SonmDeterministicSourceGenerator_updateSourceListenerGeometry(
        const geoPoint& listenerPosition, SonmSourceBundle* bundle, const SonmRoom* /*room*/,
        float sampleRate, int activeCount, float size, float offAxis, float decorrelation,
        float earlyReflectionGain) {
    auto update = [&](SonmVirtualSource* source, int imageIndex) {
        const geoVector toListener(source->position, listenerPosition);
        // The floor keeps distance and delay above zero when source and listener coincide.
        source->distance = std::fmax(geo::euclideanNorm(toListener), kMinDistance);
        source->sourceToListener = toListener;
        // Only the stored direction is shifted; distance and radiation angle use the true vector.
        // The index is the slot held before this call's sort.
        if (imageIndex >= 0) {
            source->sourceToListener.x += kJitterX[imageIndex % 10] * decorrelation;
            source->sourceToListener.y += kJitterY[imageIndex % 10] * decorrelation;
        }
        const float angle = geo::getAngleBetweenTwoVectors(source->facing, toListener) *
                            static_cast<float>(180.0 / M_PI);
        if (source->radiationFilter != nullptr) {
            SonmSourceRadiationFilter_designSourceRadiationFilter(source->radiationFilter,
                                                                  sampleRate, angle, size, offAxis);
        }
        const float g = SonmDeterministicSourceGenerator_distanceGain(source->distance);
        source->propagationDelay = sampleRate * source->distance / kSpeedOfSound;
        if (imageIndex < 0) {
            source->distanceGain = g;
        } else {
            // Each reflection flips the polarity, so orders 1 and 3 are negative and order 2 is
            // positive.
            const float sign = (source->reflectionOrder % 2 == 1) ? -1.f : 1.f;
            source->distanceGain = g * earlyReflectionGain * sign;
        }
        // Recomputed from the path each update so that it never drifts.
        source->rankingGain = source->wallGainProduct * g;
    };
    update(&bundle->direct, -1);
    for (int i = 0; i < bundle->mirrorCount; ++i) update(bundle->mirrors[i], i);

    // Largest ranking gain first; adjacent swaps keep equal gains in order.
    bool swapped = true;
    // The strict comparison below also guarantees an end, since equal gains are never swapped. A
    // list already in order costs a single pass.
    while (swapped) {
        swapped = false;
        for (int i = 0; i + 1 < bundle->mirrorCount; ++i) {
            if (bundle->mirrors[i + 1]->rankingGain > bundle->mirrors[i]->rankingGain) {
                SonmSourceBundle_swapSources(bundle, i, i + 1);
                swapped = true;
            }
        }
    }
    for (int i = 0; i < bundle->mirrorCount; ++i) {
        SonmVirtualSource* s = bundle->mirrors[i];
        if (i < activeCount) {
            // Has to read the old active flag before it is set below, so activating is true only
            // on the update where an image enters the leading group.
            s->activating = !s->active;
            s->deactivating = false;
            s->active = true;
        } else {
            s->activating = false;
            // The active flag stays set here, so an image that drops out is still marked active
            // while deactivating. If it climbs back in that state, deactivating is cleared and
            // activating stays false.
            if (s->active) s->deactivating = true;
        }
    }
}

}  // namespace sonm
