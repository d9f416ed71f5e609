/*
 * Checks the design functions for head, pinna, torso and source radiation, along with the
 * listener's setters. On the common path a direction becomes 49 spherical-harmonic weights, from
 * which the model functions derive delays, gains and coefficients; filters are then judged by
 * their magnitude response, not by audio. In two-element results index 0 is the left ear and 1 the
 * right. Expected values come from a formula, from the model's own tables or from fixed numbers.
 */
#include "audio/hal/aidl/binaural/sonm_binaural_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "audio/hal/aidl/binaural/head_model_tables.h"
#include "audio/hal/aidl/binaural/sonm_source_radiation_filter.h"
#include "audio/hal/aidl/binaural/sonm_vam_listener.h"
#include "audio/hal/aidl/binaural/spherical_harmonics.h"

namespace sonm {
namespace {

constexpr float kFs = 48000.f;
constexpr double kPi = M_PI;

// Weights of a direction given clockwise from the front (degrees), the way
// a listener describes it.
struct Weights {
    float w[49];
    Weights(double azimuthDeg, double elevationDeg) {
        // Clockwise degrees become counter-clockwise radians from +x. fmod keeps the sign of its
        // first operand, so 4 pi is added to keep that positive: in degrees, 180 gives 90 - 180 +
        // 720 = 630, which reduces to 270.
        const double hoa = std::fmod(kPi / 2 - azimuthDeg * kPi / 180 + 4 * kPi, 2 * kPi);
        sh::generateSixthOrderWeights(static_cast<float>(hoa),
                                      static_cast<float>(elevationDeg * kPi / 180), w);
    }
};

double Magnitude(const OnePoleOneZeroCoeffs& c, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / kFs);
    return std::abs((double(c.b0) + double(c.b1) * z1) / (1.0 + double(c.a1) * z1));
}

double MagnitudeDb(const iirCoeffs& c, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / kFs);
    return 20 * std::log10(std::abs((double(c.b0) + double(c.b1) * z1 + double(c.b2) * z1 * z1) /
                                    (1.0 + double(c.a1) * z1 + double(c.a2) * z1 * z1)));
}

// Evaluates a table row of 49 harmonic coefficients in the direction that the weights describe,
// which gives the tests a value in double to compare with.
double Dot(const float* w, const float* v) {
    double s = 0;
    for (int i = 0; i < 49; ++i) s += double(w[i]) * v[i];
    return s;
}

TEST(HeadModelTest, InterauralTimeDifferenceFollowsWoodworth) {
    for (int head = 0; head < 25; ++head) {
        SCOPED_TRACE(head);
        const double r = head_model_tables::kBlockheadRadii[head];
        for (int az = -180; az < 180; az += 15) {
            SCOPED_TRACE(az);
            Weights w(az, 0);
            float delays[2];
            OnePoleOneZeroCoeffs shadow[2];
            ASSERT_TRUE(SonmBinauralModel_calculateBlockheadAlphaAndITD(w.w, head, kFs, delays, shadow));
            EXPECT_GE(delays[0], 0.f);
            EXPECT_GE(delays[1], 0.f);
            // Lateral angle toward the right ear.
            const double lateral = std::asin(std::sin(az * kPi / 180));
            // The radius is divided by the speed of sound in m/s. For a source at 90 degrees and a
            // radius of 0.0875 m, 0.0875 / 343 * (1.571 + 1) is about 656 microseconds.
            const double woodworth = r / 343.0 * (lateral + std::sin(lateral));
            // The delays are in samples, so they are divided by the rate. The tolerance of 60
            // microseconds is about 2.9 samples.
            const double itd = (delays[0] - delays[1]) / kFs;  // left later for right sources
            EXPECT_NEAR(itd, woodworth, 60e-6);
        }
    }
    float delays[2];
    OnePoleOneZeroCoeffs shadow[2];
    Weights front(0, 0);
    EXPECT_FALSE(SonmBinauralModel_calculateBlockheadAlphaAndITD(front.w, 25, kFs, delays, shadow));
    EXPECT_FALSE(SonmBinauralModel_calculateBlockheadAlphaAndITD(front.w, -1, kFs, delays, shadow));
}

TEST(HeadModelTest, HeadShadowDarkensTheFarEar) {
    struct Case {
        double az, el;
        // These are linear gains: 1.8 is about +5.1 dB and 0.4 about -8 dB.
        double minNear, maxFar;  // Nyquist gains of the near and far ear
    } cases[] = {{90, 0, 1.8, 0.4}, {-90, 0, 1.8, 0.4}, {60, 20, 1.3, 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.az);
        Weights w(c.az, c.el);
        float delays[2];
        OnePoleOneZeroCoeffs shadow[2];
        ASSERT_TRUE(SonmBinauralModel_calculateBlockheadAlphaAndITD(w.w, 12, kFs, delays, shadow));
        const int nearEar = c.az > 0 ? 1 : 0;
        // The shadow must leave DC at gain 1 in both ears, so that the difference between them
        // lies in the high frequencies and the delay.
        for (int ear = 0; ear < 2; ++ear) EXPECT_NEAR(Magnitude(shadow[ear], 0), 1.0, 1e-5);
        EXPECT_GT(Magnitude(shadow[nearEar], kFs / 2), c.minNear);
        EXPECT_LT(Magnitude(shadow[1 - nearEar], kFs / 2), c.maxFar);
        EXPECT_LT(delays[nearEar], delays[1 - nearEar]);
    }
    // Straight ahead both ears match.
    Weights front(0, 0);
    float delays[2];
    OnePoleOneZeroCoeffs shadow[2];
    ASSERT_TRUE(SonmBinauralModel_calculateBlockheadAlphaAndITD(front.w, 12, kFs, delays, shadow));
    EXPECT_NEAR(delays[0], delays[1], 0.05);
    EXPECT_NEAR(Magnitude(shadow[0], 8000), Magnitude(shadow[1], 8000), 0.02);
}

TEST(HeadModelTest, NearFieldTablesAndFarDefault) {
    float gains[2];
    iirCoeffs biquads[2];
    // Far sources get the flat default.
    ASSERT_TRUE(SonmBinauralModel_calculateNearFieldParameters(kFs, 0.f, 0.f, 1.f, 0.075f, gains, biquads));
    for (int ear = 0; ear < 2; ++ear) {
        EXPECT_EQ(gains[ear], 1.f);
        EXPECT_NEAR(MagnitudeDb(biquads[ear], 10000), 0.0, 1e-3);
    }
    // A source at 0.15 m on the right (azimuth 0 from +x) sits on the right
    // ear's axis and opposite the left one.
    ASSERT_TRUE(SonmBinauralModel_calculateNearFieldParameters(kFs, 0.f, 0.f, 0.15f, 0.075f, gains, biquads));
    // 7.96 dB is a gain of 2.5 and -4.38 dB one of about 0.60, so the near ear is raised while the
    // far one is lowered.
    EXPECT_NEAR(20 * std::log10(gains[1]), 7.96, 0.01);
    EXPECT_NEAR(20 * std::log10(gains[0]), -4.38, 0.01);
    EXPECT_NEAR(MagnitudeDb(biquads[1], kFs / 2 - 1), -1.20, 0.05);
    EXPECT_NEAR(MagnitudeDb(biquads[0], kFs / 2 - 1), -5.14, 0.05);
    // Closer than the grid clamps to its first row.
    float closer[2];
    ASSERT_TRUE(SonmBinauralModel_calculateNearFieldParameters(kFs, 0.f, 0.f, 0.1f, 0.075f, closer, biquads));
    EXPECT_NEAR(20 * std::log10(closer[1]), 20 * std::log10(gains[1]), 0.8);
    // Gains fall smoothly with distance.
    float mid[2];
    ASSERT_TRUE(SonmBinauralModel_calculateNearFieldParameters(kFs, 0.f, 0.f, 0.45f, 0.075f, mid, biquads));
    EXPECT_GT(mid[1], 1.f);
    EXPECT_LT(mid[1], gains[1]);

    // Per-ear weights for a near source differ and match the ear's view.
    float left[49], right[49];
    float* const weights[2] = {left, right};
    SonmBinauralModel_calculateNearFieldSHWeightsForPinna(static_cast<float>(kPi / 2), 0.f, 0.2f, 0.075f,
                                                          weights);
    float expected[49];
    // The source is straight ahead at (0, 0.2) and the right ear at (0.075, 0), so the ear sees it
    // along (-0.075, 0.2), about 110.6 degrees counter-clockwise from +x.
    const float az = static_cast<float>(std::atan2(0.2, -0.075));  // seen from the right ear
    sh::generateSixthOrderWeights(az, 0.f, expected);
    for (int i = 0; i < 49; ++i) EXPECT_NEAR(right[i], expected[i], 1e-5) << i;
    // Index 3 is l = 1, m = 1, which follows the cosine of the azimuth. The left ear sees the
    // source at about 69.4 degrees, so its value is positive and the right ear's is negative.
    EXPECT_NEAR(left[3], -right[3], 1e-6);  // mirror images across the median plane
    EXPECT_GT(left[3], 0.1f);
}

TEST(HeadModelTest, PinnaBetaOffsets) {
    // Beta is limited to the range 0 to 1, so 2 repeats the row for 1 and -1 the row for 0. The
    // curve between is not linear: the midpoint of -1340.6 and 672.3 is -334.2, but beta 0.5
    // expects -45.8.
    struct Case {
        float beta;
        float offset1, offset2;
    } cases[] = {{1.f, -1340.6f, -2724.5f}, {0.f, 672.3f, 1405.0f}, {0.5f, -45.8f, -105.2f},
                 {2.f, -1340.6f, -2724.5f}, {-1.f, 672.3f, 1405.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beta);
        float o1, o2;
        SonmBinauralModel_calculatePinnaBetaValue(c.beta, &o1, &o2);
        EXPECT_NEAR(o1, c.offset1, 0.1);
        EXPECT_NEAR(o2, c.offset2, 0.1);
    }
}

TEST(HeadModelTest, PinnaFiltersFollowTheTables) {
    namespace t = head_model_tables;
    for (double az : {0.0, 45.0, 135.0, -90.0}) {
        SCOPED_TRACE(az);
        Weights w(az, 10);
        // The pinna functions take one set of weights per ear, because a near source lies in a
        // different direction from each. Without that parallax both entries can point to the same
        // array.
        const float* const both[2] = {w.w, w.w};
        float o1, o2;
        SonmBinauralModel_calculatePinnaBetaValue(1.f, &o1, &o2);
        iirCoeffs n1[2], n2[2], res[2];
        OnePoleOneZeroCoeffs shadow[2];
        ASSERT_TRUE(SonmBinauralModel_calculatePinnaNotch1(both, o1, kFs, n1));
        ASSERT_TRUE(SonmBinauralModel_calculatePinnaNotch2(both, o2, kFs, n2));
        ASSERT_TRUE(SonmBinauralModel_calculatePinnaResonance(both, kFs, res));
        ASSERT_TRUE(SonmBinauralModel_calculatePinnaShadow(both, 0.5f, kFs, shadow));
        for (int ear = 0; ear < 2; ++ear) {
            SCOPED_TRACE(ear);
            // In the notch tables rows 0 and 1 give the frequency for each ear and rows 2 and 3
            // the gain. The beta offset is added to the frequency in Hz, and the gain is capped at
            // 0 dB so that a notch cannot become a boost.
            const double f1 = Dot(w.w, t::kPinnaNotch1[ear]) + o1;
            const double g1 = std::min(Dot(w.w, t::kPinnaNotch1[2 + ear]), 0.0);
            EXPECT_GT(f1, 4000);
            EXPECT_LT(f1, 12000);
            EXPECT_LT(g1, -2);
            EXPECT_NEAR(MagnitudeDb(n1[ear], f1), g1, 0.05);
            const double f2 = Dot(w.w, t::kPinnaNotch2[ear]) + o2;
            EXPECT_GT(f2, f1);
            EXPECT_NEAR(MagnitudeDb(n2[ear], f2), std::min(Dot(w.w, t::kPinnaNotch2[2 + ear]), 0.0), 0.05);
            // The resonance is limited the other way, to no less than 0 dB, and shows its full
            // gain at 5000 Hz.
            const double r = std::max(Dot(w.w, t::kPinnaResonance[ear]), 0.0);
            EXPECT_NEAR(MagnitudeDb(res[ear], 5000), r, 0.05);
            // The scale multiplies the capped gain in dB, not the linear gain, so 0.5 turns -12 dB
            // into -6 dB. The full value is read at Nyquist.
            const double s = std::min(Dot(w.w, t::kPinnaShadow[ear]), 0.0) * 0.5;
            EXPECT_NEAR(20 * std::log10(Magnitude(shadow[ear], kFs / 2)), s, 0.05);
        }
    }
    // Sources behind are darker than sources in front.
    Weights front(0, 0), back(180, 0);
    const float* const f[2] = {front.w, front.w};
    const float* const b[2] = {back.w, back.w};
    OnePoleOneZeroCoeffs fs[2], bs[2];
    ASSERT_TRUE(SonmBinauralModel_calculatePinnaShadow(f, 1.f, kFs, fs));
    ASSERT_TRUE(SonmBinauralModel_calculatePinnaShadow(b, 1.f, kFs, bs));
    EXPECT_LT(Magnitude(bs[0], 12000), Magnitude(fs[0], 12000) * 0.6);
}

TEST(HeadModelTest, TorsoAndShoulderFilters) {
    Weights up(0, 60), down(0, -30);
    float d0[2], g0[2], d1[2], g1[2], dd[2], gd[2];
    SonmBinauralModel_calculateTorsoReflectionParameters(up.w, 0.f, d0, g0);
    SonmBinauralModel_calculateTorsoReflectionParameters(up.w, 1.f, d1, g1);
    SonmBinauralModel_calculateTorsoReflectionParameters(down.w, 0.5f, dd, gd);
    for (int ear = 0; ear < 2; ++ear) {
        // The second argument stretches the delay in the proportion 850 to 1150, so scale 1 gives
        // 1.353 times the delay of scale 0 in both ears.
        EXPECT_NEAR(d1[ear] / d0[ear], 1150.0 / 850.0, 1e-4);
        // No sample rate is passed in, so the delays cannot be in samples. Taken as seconds, the
        // floor of 2e-5 is just under one sample at 48 kHz.
        EXPECT_GE(dd[ear], 2e-5f);
        EXPECT_LE(g0[ear], 1.f);
        EXPECT_GT(d0[ear], dd[ear]);  // overhead reflections arrive later
        EXPECT_GT(g0[ear], gd[ear]);
        EXPECT_GT(d0[ear], 3e-4f);
        EXPECT_LT(d1[ear], 2e-3f);
    }
    OnePoleOneZeroCoeffs shadow;
    SonmBinauralModel_getShoulderHeadShadowFilterCoeffs(kFs, &shadow);
    EXPECT_NEAR(Magnitude(shadow, 0), 1.0, 1e-5);
    iirCoeffs band;
    SonmBinauralModel_getShoulderBandpassFilterCoeffs(kFs, &band);
    EXPECT_NEAR(MagnitudeDb(band, 2500), 0.0, 1e-3);
    EXPECT_LT(MagnitudeDb(band, 100), -15);
    EXPECT_LT(MagnitudeDb(band, 20000), -10);
}

TEST(ListenerTest, SettersClampAndFlag) {
    SonmVAMListener listener;
    EXPECT_EQ(listener.blockheadIndex, 12);
    EXPECT_TRUE(listener.orientation.normalized());
    SonmVAMListener_initialize(&listener, {1, 2, 3}, {90, 0, 0});
    EXPECT_TRUE(listener.moved);
    EXPECT_TRUE(listener.rotated);
    EXPECT_NEAR(SonmVAMListener_getQuaternion(&listener).z, std::sqrt(0.5f), 1e-6);
    // The moved flag describes the latest call and is not a history: setting the same position
    // again returns false and clears the flag raised by initialising.
    EXPECT_FALSE(SonmVAMListener_setPosition(&listener, {1, 2, 3}));
    EXPECT_FALSE(listener.moved);
    EXPECT_TRUE(SonmVAMListener_setPosition(&listener, {1, 2, 4}));
    EXPECT_TRUE(listener.moved);
    EXPECT_EQ(SonmVAMListener_getPosition(&listener).z, 4.f);

    struct Case {
        // An index out of range is still stored, limited to the nearest valid one, and false
        // reports the change. A caller must not read false as meaning that the old index was kept.
        int index, stored;
        bool ok;
    } cases[] = {{30, 24, false}, {-1, 0, false}, {24, 24, true}, {0, 0, true}, {7, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(SonmVAMListener_setBlockheadIndex(&listener, c.index), c.ok);
        EXPECT_EQ(listener.blockheadIndex, c.stored);
    }
    SonmVAMListener_setShoulderScale(&listener, 1.5f);
    EXPECT_EQ(listener.shoulderScale, 1.f);
    SonmVAMListener_setShoulderScale(&listener, -0.5f);
    EXPECT_EQ(listener.shoulderScale, 0.f);
}

TEST(SourceRadiationFilterTest, SizeAndOffAxisShapeTheShelf) {
    SonmSourceRadiationFilter* filter = nullptr;
    ASSERT_TRUE(SonmSourceRadiationFilter_create(&filter, nullptr));
    struct Case {
        // The high-band values match -24 dB * |angle| / 180 * offAxis, so -90 with 0.5 gives -6,
        // and 540 acts as 180. Size 0 lowers the low band by 12 dB. The last row fits both inputs
        // being limited to 0 to 1: size 2 acts as 1 and offAxis -1 as 0.
        float angle, size, offAxis;
        double lowDb, highDb;
    } cases[] = {
            {0, 1, 1, 0, 0},     {180, 1, 1, 0, -24}, {-90, 1, 0.5f, 0, -6},
            {540, 1, 1, 0, -24}, {0, 0, 1, -12, 0},   {90, 2, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        ASSERT_TRUE(SonmSourceRadiationFilter_designSourceRadiationFilter(filter, kFs, c.angle,
                                                                          c.size, c.offAxis));
        // No audio has run, so the design is read from the shared target and not from a channel's
        // current coefficients. The raised flag on channel 3 shows that the request reaches
        // channels beyond the first.
        EXPECT_NEAR(MagnitudeDb(filter->filter->target, 0), c.lowDb, 0.01);
        EXPECT_NEAR(MagnitudeDb(filter->filter->target, kFs / 2), c.highDb, 0.01);
        EXPECT_TRUE(filter->filter->channels[3].newTarget);
    }
    SonmSourceRadiationFilter_destroy(filter);
}

}  // namespace
}  // namespace sonm
