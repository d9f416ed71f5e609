/*
 * Tests how image sources are generated for a room, moved with the direct source, and ranked and
 * activated for a listener. The fixture holds a 9 x 6 x 3 room and a bundle with its direct source
 * in place; a test first generates mirror sources, then calls Update(), which refreshes distances,
 * gains and delays and sorts the images by ranking gain. Because of that sort, an index names a
 * wall only before the first update. Each image keeps its own wall path, from which the tests
 * recompute its position.
 */
#include "audio/hal/aidl/binaural/sonm_deterministic_source_generator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

constexpr float kFs = 48000.f;

class SourceGeneratorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RoomSubbandT60 t;
        t.low = 0.8f;
        t.mid = 0.6f;
        t.high = 0.4f;
        ASSERT_TRUE(room_.InitializeWithMetrics(1, t, 3, 0.5f, 0.3f));
        ASSERT_TRUE(SonmSourceBundle_create(&bundle_, &allocator_));
        ASSERT_TRUE(SonmSourceBundle_generateDirectSource(bundle_, source_));
    }
    void TearDown() override {
        // The bundle has to be destroyed before the balance is read, since its memory comes from
        // allocator_. A count of zero then shows that images dropped during the test were released
        // too.
        SonmSourceBundle_destroy(bundle_);
        EXPECT_EQ(allocator_.outstanding(), 0);
    }
    void Update(int activeCount) {
        // Of the trailing values, 0.2 scales the jitter added to the stored image vectors and 0.7
        // scales the distance gain of the images; the expectations below repeat both numbers.
        SonmDeterministicSourceGenerator_updateSourceListenerGeometry(
                listener_, bundle_, &room_, kFs, activeCount, 1.f, 0.5f, 0.2f, 0.7f);
    }

    test::CountingAllocator allocator_;
    SonmRoom room_;
    SonmSourceBundle* bundle_ = nullptr;
    const geoPoint source_{4.5f, 3.f, 1.06f};
    const geoPoint listener_{3.f, 2.f, 1.2f};
};

TEST_F(SourceGeneratorTest, FirstOrderImagesOnePerWallFloorPhaseInverted) {
    ASSERT_TRUE(SonmDeterministicSourceGenerator_generateMirrorSources(bundle_, &room_, kFs, 1));
    ASSERT_EQ(bundle_->mirrorCount, 6);
    const SonmVirtualSource* floor = nullptr;
    for (int i = 0; i < 6; ++i) {
        const SonmVirtualSource* s = SonmSourceBundle_getMirrorSourceAtIndex(bundle_, i);
        EXPECT_EQ(s->reflectionOrder, 1);
        EXPECT_EQ(s->walls[0], i);
        // Before any update the ranking is the wall's high-band gain converted from dB to
        // amplitude, so -6 dB would rank at about 0.5.
        EXPECT_NEAR(s->rankingGain, std::pow(10.f, room_.walls[i].gains.high / 20.f), 1e-6);
        EXPECT_TRUE(s->wallFilters[0]->channels[0].newTarget);
        // The pointer is kept instead of the index, because Update() may reorder the list while
        // the entry itself stays valid.
        if (s->walls[0] == kWallFloor) floor = s;
    }
    ASSERT_NE(floor, nullptr);
    EXPECT_NEAR(floor->position.x, 4.5f, 1e-5);
    EXPECT_NEAR(floor->position.y, 3.f, 1e-5);
    EXPECT_NEAR(floor->position.z, -1.06f, 1e-5);
    EXPECT_NEAR(floor->facing.z, 0.f, 1e-6);  // (0, -1, 0) stays horizontal
    Update(6);
    EXPECT_LT(floor->distanceGain, 0.f);
    EXPECT_GT(bundle_->direct.distanceGain, 0.f);
    // The distance comes from the exact image position, not from the jittered vector. Here the
    // offsets are 1.5, 1 and 2.26, so d is 2.891, the gain is -0.7 / 2.891 = -0.242 and the delay
    // is about 404.6 samples.
    const float d = geo::distanceBetweenPoints(floor->position, listener_);
    EXPECT_NEAR(floor->distanceGain,
                -SonmDeterministicSourceGenerator_distanceGain(d) * 0.7f, 1e-6);
    EXPECT_NEAR(floor->propagationDelay, kFs * d / 343.f, 1e-2);

    // The stored source-to-listener vectors of image i are shifted in x and y
    // by entry i mod 10 of the jitter tables times the decorrelation (0.2);
    // the second update leaves the order as it is, so i is the list index.
    Update(6);
    const float jitterX[6] = {-0.305f, -0.2718f, -0.1137f, 0.0118f, -0.6217f, -0.3563f};
    const float jitterY[6] = {0.2687f, -0.1567f, -0.1988f, 0.732f, -0.6934f, 0.5778f};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const SonmVirtualSource* s = bundle_->mirrors[i];
        const geoVector exact(s->position, listener_);
        EXPECT_NEAR(s->sourceToListener.x, exact.x + 0.2f * jitterX[i], 1e-5);
        EXPECT_NEAR(s->sourceToListener.y, exact.y + 0.2f * jitterY[i], 1e-5);
        EXPECT_EQ(s->sourceToListener.z, exact.z);
    }
    const geoVector direct(bundle_->direct.position, listener_);
    // The direct source gets no jitter, so its vector must match exactly.
    EXPECT_EQ(bundle_->direct.sourceToListener.x, direct.x);
}

TEST_F(SourceGeneratorTest, ThirdOrderStaysBoundedAndWellFormed) {
    ASSERT_TRUE(SonmDeterministicSourceGenerator_generateMirrorSources(bundle_, &room_, kFs, 3));
    ASSERT_GT(bundle_->mirrorCount, 6);
    ASSERT_LE(bundle_->mirrorCount, SonmSourceBundle::kMaxMirrorSources);
    int previousOrder = 1;
    for (int i = 0; i < bundle_->mirrorCount; ++i) {
        SCOPED_TRACE(i);
        const SonmVirtualSource* s = bundle_->mirrors[i];
        EXPECT_GE(s->reflectionOrder, previousOrder);  // breadth first
        previousOrder = s->reflectionOrder;
        EXPECT_FALSE(SonmRoom_isPointInsideRoom(&room_, s->position));
        // Mirroring twice in a row across one wall would bring the source back to where it was, so
        // neighbouring path entries have to differ.
        for (int j = 1; j < s->reflectionOrder; ++j) EXPECT_NE(s->walls[j], s->walls[j - 1]);
        // The image equals the direct source mirrored along its path.
        geoPoint p = source_;
        // Walls are applied in stored order, starting from the direct source; reflections across
        // walls that are not parallel commute, but those across opposite walls do not.
        for (int j = 0; j < s->reflectionOrder; ++j) {
            p = geo::getMirrorPointAcrossPlane(room_.walls[s->walls[j]].plane, p);
        }
        EXPECT_NEAR(p.x, s->position.x, 1e-4);
        EXPECT_NEAR(p.z, s->position.z, 1e-4);
    }
    // Regenerating at a lower order reuses entries and frees the rest.
    ASSERT_TRUE(SonmDeterministicSourceGenerator_generateMirrorSources(bundle_, &room_, kFs, 1));
    EXPECT_EQ(bundle_->mirrorCount, 6);
    // Slot 6 is the first one past the six remaining images, and it must be cleared, not just left
    // out of the count.
    EXPECT_EQ(bundle_->mirrors[6], nullptr);
}

TEST_F(SourceGeneratorTest, MovingAndUpdatingAllocateNothing) {
    ASSERT_TRUE(SonmDeterministicSourceGenerator_generateMirrorSources(bundle_, &room_, kFs, 3));
    const int before = allocator_.allocations();
    const geoPoint moved{2.f, 4.f, 1.5f};
    // The call moves every image in place along its stored path. The angles (90, 0, 0) turn the
    // direct source to face +x, and the final false asks for the images to be moved as well.
    SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(bundle_, &room_, moved,
                                                                          {90, 0, 0}, false);
    Update(4);
    Update(4);
    EXPECT_EQ(allocator_.allocations(), before);
    EXPECT_NEAR(bundle_->direct.facing.x, 1.f, 1e-6);
    for (int i = 0; i < bundle_->mirrorCount; ++i) {
        const SonmVirtualSource* s = bundle_->mirrors[i];
        // The list has been sorted by now, but each entry still carries its own walls, so the
        // position can be recomputed whatever its index.
        geoPoint p = moved;
        for (int j = 0; j < s->reflectionOrder; ++j) {
            p = geo::getMirrorPointAcrossPlane(room_.walls[s->walls[j]].plane, p);
        }
        EXPECT_NEAR(p.y, s->position.y, 1e-4) << i;
        if (i > 0) {
            EXPECT_GE(bundle_->mirrors[i - 1]->rankingGain, s->rankingGain);
        }
    }
    // Skipping images moves only the direct source.
    const geoPoint before0 = bundle_->mirrors[0]->position;
    SonmDeterministicSourceGenerator_updateDirectAndMirrorSourcePositions(bundle_, &room_, source_,
                                                                          {0, 0, 0}, true);
    EXPECT_EQ(bundle_->mirrors[0]->position.x, before0.x);
    EXPECT_EQ(bundle_->direct.position.x, source_.x);
}

TEST_F(SourceGeneratorTest, ActivationFollowsRankingAndFadesOut) {
    ASSERT_TRUE(SonmDeterministicSourceGenerator_generateMirrorSources(bundle_, &room_, kFs, 2));
    // After sorting, the four best-ranked images come first. They are both active and activating
    // on this first update, and the next one with the same count clears activating, so that flag
    // marks a single update.
    Update(4);
    for (int i = 0; i < bundle_->mirrorCount; ++i) {
        SCOPED_TRACE(i);
        const SonmVirtualSource* s = bundle_->mirrors[i];
        EXPECT_EQ(s->active, i < 4);
        EXPECT_EQ(s->activating, i < 4);
        EXPECT_FALSE(s->deactivating);
    }
    Update(4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(bundle_->mirrors[i]->activating);
    // Dropping to zero leaves the four images active but marks them as deactivating, so they can
    // still be rendered during their fade. The others were never active and get no flag.
    Update(0);
    for (int i = 0; i < bundle_->mirrorCount; ++i) {
        SCOPED_TRACE(i);
        const SonmVirtualSource* s = bundle_->mirrors[i];
        EXPECT_FALSE(s->activating);
        EXPECT_EQ(s->deactivating, i < 4);  // the renderer fades these out
        EXPECT_EQ(s->active, i < 4);
    }
    // Ranking does not drift over repeated updates.
    const float ranking = bundle_->mirrors[0]->rankingGain;
    // If an update multiplied a factor into the stored ranking, instead of starting from a fixed
    // base, fifty repeats would make the error obvious.
    for (int k = 0; k < 50; ++k) Update(0);
    EXPECT_FLOAT_EQ(bundle_->mirrors[0]->rankingGain, ranking);
}

TEST(DistanceGainTest, NearFieldCapAndFarLaw) {
    struct Case {
        float distance;
        float gain;
    } cases[] = {
            {0.1f, std::pow(10.f, 9.3f / 20.f)}, {1.f, 1.f}, {1.0001f, 1.f / 1.0001f},
            {2.f, 0.5f}, {10.f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(SonmDeterministicSourceGenerator_distanceGain(c.distance), c.gain, 2e-4);
    }
    EXPECT_NEAR(std::pow(10.f, 9.3f / 20.f), 2.92f, 0.01);
}

TEST(DistanceGainTest, SourceInsideMinimumDistance) {
    SonmSourceBundle* bundle = nullptr;
    ASSERT_TRUE(SonmSourceBundle_create(&bundle, nullptr));
    // The source is only 0.05 from the listener, so the distance is raised to 0.1 before gain and
    // delay are derived: the gain is 2.917 and the delay is 0.1 x 48000 / 343, about 14 samples.
    // No images were generated, hence the active count of 0.
    ASSERT_TRUE(SonmSourceBundle_generateDirectSource(bundle, {1.f, 1.05f, 1.f}));
    SonmRoom room;
    SonmDeterministicSourceGenerator_updateSourceListenerGeometry({1.f, 1.f, 1.f}, bundle, &room, kFs,
                                                                  0, 1.f, 0.f, 0.f, 1.f);
    EXPECT_FLOAT_EQ(bundle->direct.distance, 0.1f);
    EXPECT_NEAR(bundle->direct.distanceGain, 2.917f, 0.01);
    EXPECT_NEAR(bundle->direct.propagationDelay, 0.1f * kFs / 343.f, 1e-3);
    SonmSourceBundle_destroy(bundle);
}

}  // namespace
}  // namespace sonm
