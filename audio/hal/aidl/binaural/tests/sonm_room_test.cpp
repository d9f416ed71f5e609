/*
 * Tests the shoebox room model and the filter design that rests on it. The room tests initialize a
 * room from a size preset, three-band reverberation times and an absorption preset, then check
 * geometry, wall gains in dB and point or wall visibility. The Sabine model tests design filters
 * from such values and measure them with GainAt(), which turns coefficients into a magnitude that
 * can be compared with the closed-form expectation. Refused calls are also checked to leave the
 * room as it was.
 */
#include "audio/hal/aidl/binaural/sonm_room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/sonm_sabine_model.h"

namespace sonm {
namespace {

RoomSubbandT60 T60(float low, float mid, float high) {
    RoomSubbandT60 t;
    t.low = low;
    t.mid = mid;
    t.high = high;
    return t;
}

// Linear magnitude of the biquad at f Hz, found by evaluating its transfer function on the unit
// circle with the leading denominator coefficient taken as 1. At f = 0, z1 is 1 and the result is
// |b0 + b1 + b2| / |1 + a1 + a2|; at fs / 2, z1 is -1, so the b1 and a1 terms change sign.
double GainAt(const iirCoeffs& c, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    return std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z1 * z1) /
                    (1.0 + double(c.a1) * z1 + double(c.a2) * z1 * z1));
}

// The rooms have one corner at the origin, so the centre is half of each side: preset 1 measures 9
// x 6 x 3, giving volume 162, surface 2 x (54 + 27 + 18) = 198 and centre (4.5, 3, 1.5). The inner
// radius is just under half the shortest side.
TEST(SonmRoomTest, PresetGeometry) {
    struct Case {
        int preset;
        float volume, surface, radius, cx, cy, cz;
    } cases[] = {
            {0, 72, 108, 0.49751243f * 3, 3, 2, 1.5f},
            {1, 162, 198, 0.49751243f * 3, 4.5f, 3, 1.5f},
            {2, 600, 2 * (120 + 60 + 50), 0.49751243f * 5, 6, 5, 2.5f},
            {3, 2400, 2 * (300 + 160 + 120), 0.49751243f * 8, 10, 7.5f, 4},
            {4, 9000, 2700, 0.49751243f * 15, 15, 10, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        SonmRoom room;
        ASSERT_TRUE(room.InitializeWithMetrics(c.preset, T60(1, 1, 1), 0, 0.5f, 0.5f));
        EXPECT_FLOAT_EQ(room.volume, c.volume);
        EXPECT_FLOAT_EQ(room.surface, c.surface);
        EXPECT_NEAR(room.innerRadius, c.radius, 1e-5);
        const geoPoint centre = SonmRoom_getCenterPoint(&room);
        EXPECT_FLOAT_EQ(centre.x, c.cx);
        EXPECT_FLOAT_EQ(centre.y, c.cy);
        EXPECT_FLOAT_EQ(centre.z, c.cz);
        // Every wall faces the centre.
        for (int w = 0; w < kWallCount; ++w) {
            // A positive distance means that the wall normals point into the room; the inside and
            // outside tests depend on that sign.
            EXPECT_GT(geo::signedDistance(room.walls[w].plane, centre), 0.f) << w;
        }
    }
    SonmRoom room;
    EXPECT_FALSE(room.InitializeWithMetrics(5, T60(1, 1, 1), 0, 0, 0));
    EXPECT_FALSE(room.InitializeWithMetrics(0, T60(1, 1, 1), 7, 0, 0));
    EXPECT_NEAR(SonmRoom_getCenterPoint(&room).x, 0.f, 0);  // unchanged
}

TEST(SonmRoomTest, InitializeClipsRT60WithNotices) {
    SonmRoom room;
    ::testing::internal::CaptureStdout();
    // Initialization clips out-of-range times and still succeeds, unlike SonmRoom_setRT60(), which
    // refuses them. For this largest preset the low band rises from 0.2 to 0.55, the mid band
    // falls from 4 to 3, and the high band is already in range.
    ASSERT_TRUE(room.InitializeWithMetrics(4, T60(0.2f, 4.f, 1.f), 0, 0, 0));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("t60 value of 0.200000 provided was below the minimum for the given "
                           "room preset, will be clipped to minimum. Min T60 = 0.550000\n"),
              std::string::npos)
            << printed;
    EXPECT_NE(printed.find("t60 value of 4.000000 provided was above the maximum, and will be "
                           "clipped to Maximum. Max T60 = 3.000000\n"),
              std::string::npos)
            << printed;
    const RoomSubbandT60 t = SonmRoom_getRT60(&room);
    EXPECT_FLOAT_EQ(t.low, 0.55f);
    EXPECT_FLOAT_EQ(t.mid, 3.f);
    EXPECT_FLOAT_EQ(t.high, 1.f);
}

TEST(SonmRoomTest, SetRT60BoundsLeaveRoomUnchanged) {
    SonmRoom room;
    ASSERT_TRUE(room.InitializeWithMetrics(1, T60(0.5f, 0.5f, 0.5f), 3, 0.5f, 0.5f));
    // Both limits are inclusive for this preset: 3.0 and 0.15 are accepted, 3.01 and 0.14 are not.
    // One bad band is enough to refuse the whole set.
    EXPECT_TRUE(SonmRoom_setRT60(&room, T60(3.f, 3.f, 0.15f)));
    const RoomSubbandGain before = SonmRoom_getFilterGainsForWall(&room, 0);
    EXPECT_FALSE(SonmRoom_setRT60(&room, T60(3.01f, 1.f, 1.f)));
    EXPECT_FALSE(SonmRoom_setRT60(&room, T60(1.f, 0.14f, 1.f)));
    EXPECT_FLOAT_EQ(SonmRoom_getRT60(&room).low, 3.f);
    EXPECT_FLOAT_EQ(SonmRoom_getFilterGainsForWall(&room, 0).low, before.low);
}

TEST(SonmRoomTest, AbsorptionPresetOffsetsAndSetters) {
    SonmRoom room;
    ASSERT_TRUE(room.InitializeWithMetrics(1, T60(0.8f, 0.6f, 0.4f), 1, 1.f, 0.f));
    const double V = 162, S = 198;
    const float t[3] = {0.8f, 0.6f, 0.4f};
    for (int w = 0; w < kWallCount; ++w) {
        SCOPED_TRACE(w);
        const bool absorbent = w == 1 || w == 2 || w == 4;
        const RoomSubbandGain g = SonmRoom_getFilterGainsForWall(&room, w);
        for (int b = 0; b < 3; ++b) {
            // Sabine's formula gives the mean absorption, and the remaining reflected energy is
            // turned into dB. For the mid band, 0.161 x 162 / (198 x 0.6) is 0.2195, so the base
            // gain is 10 log10(0.7805), about -1.08 dB.
            const double base = 10 * std::log10(1 - 0.161 * V / (S * t[b]));
            EXPECT_NEAR(g[b], base + (absorbent ? -11.88 : 0.0), 1e-4);
        }
    }
    // A reverberation time too short for the room has no Sabine gain: refused,
    // the walls keep their gains.
    const RoomSubbandGain kept = SonmRoom_getFilterGainsForWall(&room, 2);
    // With 0.1 s the mid-band absorption would be 26.08 / 19.8 = 1.32, above 1, and the logarithm
    // would have no real value. The low and high bands are valid, yet the call fails as a whole.
    EXPECT_FALSE(SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(
            &room, 1, T60(0.8f, 0.1f, 0.4f), 1.f, 0.f));
    EXPECT_EQ(SonmRoom_getFilterGainsForWall(&room, 2).mid, kept.mid);
    EXPECT_FALSE(SonmRoom_setAbosorptionDistributionPreset(&room, 7));
    EXPECT_FALSE(SonmRoom_setAbosorptionDistributionIntensity(&room, 1.1f));
    EXPECT_FALSE(SonmRoom_setAbosorptionDistributionVariation(&room, -0.1f));
    // The expected value holds only if the refused calls above left preset 1, intensity 1 and the
    // 0.6 s mid band in place. Raising the variation now moves wall 3, which had no offset before.
    ASSERT_TRUE(SonmRoom_setAbosorptionDistributionVariation(&room, 1.f));
    const double base = 10 * std::log10(1 - 0.161 * V / (S * t[1]));
    EXPECT_NEAR(SonmRoom_getFilterGainsForWall(&room, 3).mid, base - 2.8344, 1e-4);
    ASSERT_TRUE(SonmRoom_setAbosorptionDistributionPreset(&room, 4));
    EXPECT_EQ(room.absorptionPreset, 4);
    EXPECT_NEAR(SonmRoom_getFilterGainsForWall(&room, 1).mid, base - 0.149, 1e-4);
}

TEST(SonmRoomTest, InsideOutsideAndFieldAngle) {
    SonmRoom room;
    ASSERT_TRUE(room.InitializeWithMetrics(1, T60(0.5f, 0.5f, 0.5f), 0, 0, 0));
    EXPECT_TRUE(SonmRoom_isPointInsideRoom(&room, {4.5f, 3, 1.06f}));
    // A corner lies on three walls at once and still counts as inside, so the boundary belongs to
    // the room.
    EXPECT_TRUE(SonmRoom_isPointInsideRoom(&room, {0, 0, 0}));
    EXPECT_FALSE(SonmRoom_isPointInsideRoom(&room, {4.5f, 3, -1.06f}));
    // The first point is below the floor and beyond the left wall at x = 0. Moving it to x = 1
    // leaves it outside the floor only, which is not enough.
    EXPECT_TRUE(SonmRoom_isPointOutsideBothParentWalls({-1, 3, -1}, &room, kWallFloor, kWallLeft));
    EXPECT_FALSE(SonmRoom_isPointOutsideBothParentWalls({1, 3, -1}, &room, kWallFloor, kWallLeft));
    // The pyramid from the floor image of a central source through the floor
    // holds the ceiling's and the side walls' centroids; from an image far to
    // the left and below, the floor's pyramid misses the right wall.
    const geoPoint image{4.5f, 3, -1.06f};
    EXPECT_TRUE(SonmRoom_isWallInsideFieldAngle(&room, kWallFloor, kWallCeiling, image));
    EXPECT_TRUE(SonmRoom_isWallInsideFieldAngle(&room, kWallFloor, kWallLeft, image));
    // Seen from (-20, 3, -1), the line to the ceiling's centroid (4.5, 3, 3) crosses the floor
    // plane a quarter of the way along, at x = -13.9, far outside the floor's 0 to 9 range. The
    // wall is therefore not visible through the floor.
    EXPECT_FALSE(SonmRoom_isWallInsideFieldAngle(&room, kWallFloor, kWallRight, {-20, 3, -1}));
    EXPECT_FALSE(SonmRoom_isWallInsideFieldAngle(&room, kWallFloor, kWallCeiling, {-20, 3, -1}));
}

TEST(SabineModelTest, ScatteringAndInputFilters) {
    iirCoeffs c;
    // A first-order high-pass shape: nothing at DC, and the requested coefficient as the gain at
    // the Nyquist frequency.
    SonmSabineModel_designScatteringFilter(0.1f, 3000.f, 48000.f, &c);
    EXPECT_NEAR(GainAt(c, 0, 48000), 0.0, 1e-6);
    EXPECT_NEAR(GainAt(c, 24000, 48000), 0.1, 1e-5);
    SonmSabineModel_designScatteringFilter(0.f, 5.f, 44100.f, &c);  // floors: 0.001, 100 Hz
    EXPECT_NEAR(GainAt(c, 22050, 44100), 0.001, 1e-6);
    EXPECT_NEAR(c.a1, (100.f - 22050.f) / (100.f + 22050.f), 1e-6);
    OnePoleOneZeroCoeffs p;
    SonmSabineModel_designScatteringFilter(0.5f, 2000.f, 48000.f, &p);
    // Opposite numerator coefficients put the zero at DC, so this overload blocks DC too.
    EXPECT_EQ(p.b1, -p.b0);

    struct Case {
        float mfp;
        double dc;
    } cases[] = {{1.f, 0.9976312}, {4.f, 0.9976312 * 0.5}, {20.f, 0.9976312 * 0.25118864}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mfp);
        // The DC gain falls as mfp grows: to half at 4, and at 20 to 0.2512, which is 12 dB down.
        // Nyquist is blocked in each case.
        SonmSabineModel_designInputFilter(162, k.mfp, 48000, &c);
        EXPECT_NEAR(GainAt(c, 0, 48000), k.dc, 1e-5);
        EXPECT_NEAR(GainAt(c, 24000, 48000), 0.0, 1e-6);
    }
}

TEST(SabineModelTest, WallFilterFromGains) {
    ActiveBiquadFilterMultiChannel* filter = nullptr;
    ASSERT_TRUE(ActiveBiquadFilterMultiChannel_create(&filter, 2, nullptr));
    RoomSubbandGain g;
    g.low = -1;
    g.mid = -3;
    g.high = -9;
    ASSERT_TRUE(SonmSabineModel_updateWallFilterWithNewGains(g, 48000, filter));
    // Checking the second of two channels shows that the new target is announced beyond channel 0.
    EXPECT_TRUE(filter->channels[1].newTarget);
    EXPECT_NEAR(20 * std::log10(GainAt(filter->target, 0, 48000)), -1.0, 0.01);
    EXPECT_NEAR(20 * std::log10(GainAt(filter->target, 24000, 48000)), -9.0, 0.01);
    g.low = -20;  // 17 dB from mid: refused
    EXPECT_FALSE(SonmSabineModel_updateWallFilterWithNewGains(g, 48000, filter));
    ActiveBiquadFilterMultiChannel_destroy(filter);
}

TEST(SabineModelTest, FdnLinesArePrimeAndDecayByLength) {
    SonmRoom room;
    ASSERT_TRUE(room.InitializeWithMetrics(1, T60(1.2f, 1.0f, 0.6f), 0, 0, 0));
    iirCoeffs filters[16];
    int lengths[16];
    const float fs = 48000;
    ASSERT_TRUE(SonmSabineModel_DesignFDNWithMetrics(&room, room.rt60, 16, fs, -6.f, filters,
                                                     lengths, nullptr));
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // A prime number is its own nearest prime, so equality proves that the length is prime.
        EXPECT_EQ(dsp_findNearestPrimeNumber(static_cast<float>(lengths[i])), lengths[i]);
        if (i > 0) {
            EXPECT_GE(lengths[i], lengths[i - 1]);
        }
        // Each pass attenuates by 54 dB x (length in seconds) / T60 per band.
        const double seconds = lengths[i] / double(fs);
        // The 54 dB is the distance from the -6 dB target to -60 dB. A line of 241 samples lasts
        // 5.02 ms and so loses about 0.23 dB per pass in the low band.
        EXPECT_NEAR(20 * std::log10(GainAt(filters[i], 0, fs)), -54 * seconds / 1.2, 0.05);
        EXPECT_NEAR(20 * std::log10(GainAt(filters[i], 24000, fs)), -54 * seconds / 0.6, 0.05);
    }
    // Independent check of the first line's raw length.
    const double e = fs * (4.0 / 343) * 162 / 198, m = fs * 0.15 * 1.2 / 16;
    const double o = 3 * std::max(e, m) - 0.5 * std::min(e, m);
    const double t = 3 * std::max(e, m) + 0.5 * std::min(e, m);
    EXPECT_EQ(lengths[0], dsp_findNearestPrimeNumber(
                                  static_cast<float>(0.5 * (t + o * std::tanh(-8 * 1.5 * M_PI / 16)))));
    // A target of -60 dB would leave nothing to attenuate: the lines then
    // lose 6 dB x (length in seconds) / T60 per pass.
    ASSERT_TRUE(SonmSabineModel_DesignFDNWithMetrics(&room, room.rt60, 16, fs, -60.f, filters,
                                                     lengths, nullptr));
    EXPECT_NEAR(20 * std::log10(GainAt(filters[3], 0, fs)), -6 * lengths[3] / double(fs) / 1.2,
                0.01);
    // The accepted targets include -60 dB; 1 and -61 fall outside the range, and a network without
    // lines is refused as well.
    EXPECT_FALSE(SonmSabineModel_DesignFDNWithMetrics(&room, room.rt60, 16, fs, 1.f, filters,
                                                      lengths, nullptr));
    EXPECT_FALSE(SonmSabineModel_DesignFDNWithMetrics(&room, room.rt60, 16, fs, -61.f, filters,
                                                      lengths, nullptr));
    EXPECT_FALSE(SonmSabineModel_DesignFDNWithMetrics(&room, room.rt60, 0, fs, -6.f, filters,
                                                      lengths, nullptr));
}

}  // namespace
}  // namespace sonm
