/*
 * Checks the geometry helpers and the spherical harmonics at points whose answers can be worked
 * out by hand. Two azimuth conventions meet here: direction vectors are built from degrees
 * clockwise from +y, while angles relative to the listener and the harmonics count
 * counter-clockwise from +x in radians. The harmonics are checked by closed forms at low order and
 * then by integrating their products over the sphere.
 */
#include "audio/hal/aidl/binaural/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/hal/aidl/binaural/spherical_harmonics.h"

namespace sonm {
namespace {

constexpr float kPi = static_cast<float>(M_PI);

void ExpectVector(const geoVector& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(GeometryTest, DirectionConventions) {
    struct Case {
        float az, el, x, y, z;
    } cases[] = {
            {0, 0, 0, 1, 0}, {90, 0, 1, 0, 0}, {-90, 0, -1, 0, 0}, {180, 0, 0, -1, 0},
            {0, 90, 0, 0, 1}, {45, 0, std::sqrt(0.5f), std::sqrt(0.5f), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.az << "/" << c.el);
        const geoVector v = geo::unitVectorFromOrientation(c.az, c.el);
        ExpectVector(v, c.x, c.y, c.z);
        // Tiny components are snapped to exactly zero.
        if (c.x == 0) {
            EXPECT_EQ(v.x, 0.f);
        }
        const geoSphericalCoordinate s = geo::getSphericalAngleFromObserverVector(v);
        EXPECT_NEAR(s.radius, 1.f, 1e-5);
        EXPECT_NEAR(s.elevation, c.el * kPi / 180, 1e-3);
    }
    // The input angles are in degrees, while the elevation returned above is in radians. Azimuth
    // 90 at radius 2 adds 2 along x to the observer's 1, which gives 3.
    const geoPoint p =
            geo::getCartesianPositionFromSphericalCoordinate({90.f, 0.f, 2.f}, geoPoint{1, 1, 1});
    EXPECT_NEAR(p.x, 3.f, 1e-5);
    EXPECT_NEAR(p.y, 1.f, 1e-5);
}

TEST(GeometryTest, QuaternionsAndHeadFrame) {
    const geoQuaternion identity = geo::eulerAngleToQuaternion({0, 0, 0});
    EXPECT_EQ(identity.w, 1.f);
    EXPECT_TRUE(identity.normalized());
    EXPECT_FALSE((geoQuaternion{1.f, 0.1f, 0.f, 0.f}.normalized()));
    // The first angle is a yaw about z in degrees, and the quaternion holds half of it: w = cos 45
    // and z = sin 45, both 0.7071.
    const geoQuaternion yaw90 = geo::eulerAngleToQuaternion({90, 0, 0});
    EXPECT_NEAR(yaw90.w, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(yaw90.z, std::sqrt(0.5f), 1e-6);
    EXPECT_TRUE(yaw90.normalized());

    const geoPoint listener{1, 1, 1};
    // A source straight ahead with no rotation sits at azimuth pi/2 (from +x).
    geoSphericalCoordinate s = geo::GetSphericalAngleFromListenerQuaternion({1, 3, 1}, listener, identity);
    EXPECT_NEAR(s.azimuth, kPi / 2, 1e-5);
    EXPECT_NEAR(s.elevation, 0.f, 1e-5);
    // To the right: azimuth 0; to the left: pi; above: elevation pi/2.
    s = geo::GetSphericalAngleFromListenerQuaternion({2, 1, 1}, listener, identity);
    EXPECT_NEAR(s.azimuth, 0.f, 1e-5);
    s = geo::GetSphericalAngleFromListenerQuaternion({0, 1, 1}, listener, identity);
    EXPECT_NEAR(s.azimuth, kPi, 1e-5);
    s = geo::GetSphericalAngleFromListenerQuaternion({1, 1, 4}, listener, identity);
    EXPECT_NEAR(s.elevation, kPi / 2, 1e-5);
    // Turning the head 90 degrees counter-clockwise puts the front source on the right.
    s = geo::GetSphericalAngleFromListenerQuaternion({1, 3, 1}, listener, yaw90);
    // The expected angle sits on the wrap point, so rounding may give a value just above 0 or just
    // below 2 pi. Adding 1e-4 before fmod brings both to the same side: 2 pi - 5e-6 becomes about
    // 9.5e-5.
    EXPECT_NEAR(std::fmod(s.azimuth + 1e-4f, 2 * kPi), 0.f, 1e-3);
}

TEST(GeometryTest, AzimuthConventionsRoundTrip) {
    for (float deg : {-179.f, -135.f, -90.f, -30.f, 0.f, 45.f, 89.f, 100.f, 135.f, 170.f}) {
        SCOPED_TRACE(deg);
        const float a = deg * kPi / 180;
        // The conversion is pi/2 - a, wrapped into [0, 2 pi). In degrees, -179 gives 269, and 170
        // gives -80, which wraps to 280.
        const float hoa = geo::ConvertAzimuthFromLibvessikToHOAConvention(a);
        EXPECT_GE(hoa, 0.f);
        EXPECT_LT(hoa, 2 * kPi);
        // The HOA azimuth points the same way as the clockwise one.
        EXPECT_NEAR(std::cos(hoa), std::sin(a), 1e-5);
        EXPECT_NEAR(std::sin(hoa), std::cos(a), 1e-5);
        const float back = geo::ConvertAzimuthFromHOAToLibvessikConvention(hoa);
        EXPECT_NEAR(std::cos(back), std::cos(a), 1e-5);
        EXPECT_NEAR(std::sin(back), std::sin(a), 1e-5);
    }
    // 4 radians lies outside plus or minus pi, and such input yields 0.
    EXPECT_EQ(geo::ConvertAzimuthFromLibvessikToHOAConvention(4.f), 0.f);
    // Straight behind, as atan2 reports it (+pi) or as -pi, in float: both
    // point to -y, which is 3pi/2 counter-clockwise from +x.
    for (float behind : {kPi, -kPi, static_cast<float>(std::atan2(0.0, -1.0))}) {
        SCOPED_TRACE(behind);
        EXPECT_NEAR(geo::ConvertAzimuthFromLibvessikToHOAConvention(behind), 1.5f * kPi, 1e-5);
    }
    // Right-back quadrant of the HOA convention back to clockwise degrees.
    EXPECT_NEAR(geo::ConvertAzimuthFromHOAToLibvessikConvention(1.6f * kPi), 0.9f * kPi, 1e-5);
}

TEST(GeometryTest, PlanesMirrorsAndReflections) {
    geoPlane floor = geo::planeFromPoints({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // normal -z
    EXPECT_NEAR(floor.c, -1.f, 1e-6);
    // The normal is flipped in place because the given point lies on its negative side. The checks
    // below use the flipped plane.
    geo::checkDirectionOfNormalOfPlane(&floor, {0.5f, 0.5f, 2.f});
    EXPECT_NEAR(floor.c, 1.f, 1e-6);
    EXPECT_NEAR(geo::signedDistance(floor, {3, 4, 2}), 2.f, 1e-6);
    const geoPoint mirrored = geo::getMirrorPointAcrossPlane(floor, {4.5f, 3.f, 1.06f});
    EXPECT_NEAR(mirrored.x, 4.5f, 1e-6);
    EXPECT_NEAR(mirrored.z, -1.06f, 1e-6);
    ExpectVector(geo::reflectVectorAcrossPlane({1, 2, -3}, floor), 1, 2, 3);
    EXPECT_NEAR(geo::getAngleBetweenTwoVectors({1, 0, 0}, {0, 3, 0}), kPi / 2, 1e-6);
    EXPECT_NEAR(geo::getAngleBetweenTwoVectors({1, 0, 0}, {-2, 0, 0}), kPi, 1e-6);
    ExpectVector(geo::crossProduct({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    EXPECT_NEAR(geo::distanceBetweenPoints({0, 0, 0}, {3, 4, 0}), 5.f, 1e-6);
    ExpectVector(geo::negateVector({1, -2, 3}), -1, 2, -3);
}

TEST(SphericalHarmonicsTest, KnownLowOrderValues) {
    // Orders 0 to 6 take (6 + 1)^2 = 49 values at index l * l + l + m, so y[8] is l = 2, m = 2.
    // Its factor 1/24 is (l - m)! / (l + m)! = 0!/4!.
    float y[49];
    const float az = 0.7f, el = 0.3f;
    sh::generateSphericalHarmonics(az, el, 6, y, false);
    const double c = std::cos(el), s = std::sin(el);
    EXPECT_NEAR(y[0], 1 / std::sqrt(4 * M_PI), 1e-6);
    EXPECT_NEAR(y[2], std::sqrt(3 / (4 * M_PI)) * s, 1e-6);                    // l1 m0
    EXPECT_NEAR(y[3], std::sqrt(3 / (4 * M_PI) / 2) * c * std::cos(az), 1e-6);  // l1 m+1
    EXPECT_NEAR(y[1], std::sqrt(3 / (4 * M_PI) / 2) * c * std::sin(az), 1e-6);  // l1 m-1
    EXPECT_NEAR(y[8], std::sqrt(5 / (4 * M_PI) / 24) * 3 * c * c * std::cos(2 * az), 1e-6);
    float flagged[49];
    sh::generateSphericalHarmonics(az, el, 6, flagged, true);
    EXPECT_NEAR(flagged[0], 1 / std::sqrt(2 * M_PI), 1e-6);
    // One weight serves both signs of m, which leaves 1 + 2 + ... + 7 = 28 entries. For l = m = 6
    // the expected factors are 2l + 1 = 13 and 12! = 479001600.
    float norms[28];
    sh::NormalizationWeights(false, 6, norms);
    EXPECT_NEAR(norms[sh::NormalizationIndex(6, 6)], std::sqrt(13 / (4 * M_PI) / 479001600.0), 1e-12);
}

TEST(SphericalHarmonicsTest, OrthogonalOverTheSphere) {
    // Numerical integration: distinct harmonics are orthogonal; the m = 0
    // ones have unit norm and the others one half.
    const int nAz = 72, nEl = 72;
    std::vector<double> gram(49 * 49, 0.0);
    float y[49];
    for (int i = 0; i < nEl; ++i) {
        // Rings are sampled at their midpoints, and w is the area of one cell, which shrinks with
        // cos(el) toward the poles. Added over the grid, the areas come to about 4 pi.
        const double el = -M_PI / 2 + (i + 0.5) * M_PI / nEl;
        const double w = std::cos(el) * (M_PI / nEl) * (2 * M_PI / nAz);
        for (int j = 0; j < nAz; ++j) {
            sh::generateSphericalHarmonics(static_cast<float>(j * 2 * M_PI / nAz),
                                           static_cast<float>(el), 6, y, false);
            for (int a = 0; a < 49; ++a) {
                for (int b = 0; b < 49; ++b) gram[a * 49 + b] += w * y[a] * y[b];
            }
        }
    }
    for (int l = 0; l <= 6; ++l) {
        for (int m = -l; m <= l; ++m) {
            const int a = l * l + l + m;
            for (int b = 0; b < 49; ++b) {
                const double expected = a == b ? (m == 0 ? 1.0 : 0.5) : 0.0;
                EXPECT_NEAR(gram[a * 49 + b], expected, 2e-3) << a << "," << b;
            }
        }
    }
}

}  // namespace
}  // namespace sonm
