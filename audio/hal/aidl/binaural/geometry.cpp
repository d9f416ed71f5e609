// Vector, rotation and plane maths for placing sources around a listener and mirroring them across
// planes. Euler angles become a quaternion, which turns the listener-to-source vector into the
// listener's frame before azimuth, elevation and radius are read off. Two azimuth conventions
// coexist: one is zero on +y and grows toward +x, the other is zero on +x and grows toward +y, and
// a pair of converters links them. Plane helpers share the form ax + by + cz + d = 0. No state is
// kept between calls.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/geometry.h"

#include <cmath>

namespace sonm {

// Tests the squared length, which avoids a square root; NaN components give false.
bool geoQuaternion::normalized() const {
    return std::fabs(w * w + x * x + y * y + z * z - 1.0f) < 1e-6f;
}

namespace geo {

geoVector crossProduct(const geoVector& u, const geoVector& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

float dotProduct(const geoVector& u, const geoVector& v) {
    return u.x * v.x + u.y * v.y + u.z * v.z;
}

float euclideanNorm(const geoVector& v) {
    return std::sqrt(dotProduct(v, v));
}

float distanceBetweenPoints(const geoPoint& p1, const geoPoint& p2) {
    return euclideanNorm(geoVector(p1, p2));
}

geoVector negateVector(const geoVector& v) {
    return {-v.x, -v.y, -v.z};
}

// Result is in radians, 0 to pi; a zero-length or NaN input gives 0 instead of dividing by it.
float getAngleBetweenTwoVectors(const geoVector& u, const geoVector& v) {
    const float norms = euclideanNorm(u) * euclideanNorm(v);
    if (!(norms > 0.f)) return 0.f;
    float c = dotProduct(u, v) / norms;
    // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN.
    if (c > 1.f) c = 1.f;
    if (c < -1.f) c = -1.f;
    return std::acos(c);
}

geoVector unitVectorFromOrientation(float azimuthDeg, float elevationDeg) {
    const double az = azimuthDeg * M_PI / 180.0;
    const double el = elevationDeg * M_PI / 180.0;
    // Clears residue such as cos(90 degrees) = 6e-17, but also flattens real components below
    // 0.001, so the result can be marginally off unit length.
    auto snap = [](double v) { return std::fabs(v) < 0.001 ? 0.f : static_cast<float>(v); };
    return {snap(std::cos(el) * std::sin(az)), snap(std::cos(el) * std::cos(az)), snap(std::sin(el))};
}

geoPoint getCartesianPositionFromSphericalCoordinate(const geoSphericalCoordinate& s,
                                                     const geoPoint& origin) {
    const double az = s.azimuth * M_PI / 180.0;
    const double el = s.elevation * M_PI / 180.0;
    return {static_cast<float>(origin.x + s.radius * std::cos(el) * std::sin(az)),
            static_cast<float>(origin.y + s.radius * std::cos(el) * std::cos(az)),
            static_cast<float>(origin.z + s.radius * std::sin(el))};
}

// Returns radians, while the Cartesian conversion above takes degrees. A zero vector gives zero
// angles.
geoSphericalCoordinate getSphericalAngleFromObserverVector(const geoVector& v) {
    const float r = euclideanNorm(v);
    geoSphericalCoordinate s;
    s.azimuth = std::atan2(v.x, v.y);
    s.elevation = r > 0.f ? std::asin(std::fmax(-1.f, std::fmin(1.f, v.z / r))) : 0.f;
    s.radius = r;
    return s;
}

geoQuaternion eulerAngleToQuaternion(const geoRotation& rotation) {
    // Degrees to half-angle radians in one factor: yaw 90 becomes pi/4, giving w = z = 0.7071.
    const double k = M_PI / 360.0;
    const double cY = std::cos(rotation.yaw * k), sY = std::sin(rotation.yaw * k);
    const double cP = std::cos(rotation.pitch * k), sP = std::sin(rotation.pitch * k);
    const double cR = std::cos(rotation.roll * k), sR = std::sin(rotation.roll * k);
    geoQuaternion q;
    q.w = static_cast<float>(cR * cP * cY + sR * sP * sY);
    q.x = static_cast<float>(sR * cP * cY - cR * sP * sY);
    q.y = static_cast<float>(cR * sP * cY + sR * cP * sY);
    q.z = static_cast<float>(cR * cP * sY - sR * sP * cY);
    return q;
}

// Needs a unit q, otherwise the result is scaled by its squared length. With yaw 90, (1, 0, 0)
// becomes (0, -1, 0).
geoVector rotateVectorIntoFrame(const geoVector& v, const geoQuaternion& q) {
    // v' = conj(q) * v * q, written out with u = -(x, y, z).
    const geoVector u(-q.x, -q.y, -q.z);
    const float s = q.w;
    const geoVector uv = crossProduct(u, v);
    const float uu = dotProduct(u, u);
    const float udv = dotProduct(u, v);
    return {2.f * udv * u.x + (s * s - uu) * v.x + 2.f * s * uv.x,
            2.f * udv * u.y + (s * s - uu) * v.y + 2.f * s * uv.y,
            2.f * udv * u.z + (s * s - uu) * v.z + 2.f * s * uv.z};
}

geoSphericalCoordinate GetSphericalAngleFromListenerQuaternion(const geoPoint& source,
                                                               const geoPoint& listener,
                                                               const geoQuaternion& q) {
    const geoVector v = rotateVectorIntoFrame(geoVector(listener, source), q);
    geoSphericalCoordinate s;
    // Adding a full turn before fmod lifts negative angles: (0, -1, 0) gives -pi/2, stored as
    // 3pi/2.
    s.azimuth = static_cast<float>(std::fmod(std::atan2(v.y, v.x) + 2.0 * M_PI, 2.0 * M_PI));
    s.elevation = std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y));
    s.radius = euclideanNorm(v);
    return s;
}

float ConvertAzimuthFromHOAToLibvessikConvention(float a) {
    // The inverse of the conversion below: (3pi/2, 2pi) maps to (pi/2, pi).
    if (a > 3.0 * M_PI / 2.0) return static_cast<float>(5.0 * M_PI / 2.0 - a);
    // Expects 0 to 2pi. Without the branch above, 7pi/4 would give -5pi/4 instead of 3pi/4.
    return static_cast<float>(M_PI / 2.0 - a);
}

float ConvertAzimuthFromLibvessikToHOAConvention(float a) {
    // Bounds as floats: a float pi lies just above the double one, and
    // straight behind (+pi, as atan2 gives it) is the same as -pi.
    constexpr float kPi = static_cast<float>(M_PI);
    if (a >= -kPi && a <= static_cast<float>(M_PI / 2.0)) {
        return static_cast<float>(M_PI / 2.0 - a);
    }
    if (a > static_cast<float>(M_PI / 2.0) && a <= kPi) {
        return static_cast<float>(5.0 * M_PI / 2.0 - a);
    }
    // Reached for angles beyond one half turn either way and for NaN; inputs are not wrapped.
    return 0.f;
}

// Point order sets which way the normal faces. Collinear or coincident points have no normal and
// yield a default-constructed plane.
geoPlane planeFromPoints(const geoPoint& p1, const geoPoint& p2, const geoPoint& p3) {
    geoVector n = crossProduct(geoVector(p1, p2), geoVector(p1, p3));
    const float norm = euclideanNorm(n);
    geoPlane plane;
    if (!(norm > 0.f)) return plane;
    plane.a = n.x / norm;
    plane.b = n.y / norm;
    plane.c = n.z / norm;
    plane.d = -(plane.a * p1.x + plane.b * p1.y + plane.c * p1.z);
    return plane;
}

float signedDistance(const geoPlane& plane, const geoPoint& p) {
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// Negating all four coefficients keeps the same plane but makes the point's signed distance
// positive.
void checkDirectionOfNormalOfPlane(geoPlane* plane, const geoPoint& point) {
    if (signedDistance(*plane, point) < 0.f) {
        plane->a = -plane->a;
        plane->b = -plane->b;
        plane->c = -plane->c;
        plane->d = -plane->d;
    }
}

// Uses only the normal, since a direction has no position. Dividing by nn permits non-unit
// normals: (1, -1, 0) against (0, 2, 0) gives k = -1 and (1, 1, 0).
geoVector reflectVectorAcrossPlane(const geoVector& v, const geoPlane& plane) {
    const geoVector n(plane.a, plane.b, plane.c);
    const float nn = dotProduct(n, n);
    if (!(nn > 0.f)) return v;
    const float k = 2.f * dotProduct(v, n) / nn;
    return {v.x - k * n.x, v.y - k * n.y, v.z - k * n.z};
}

// Requires a unit normal, as nothing is divided out here. For c = 1, d = -2, a point at z = 5 has
// distance 3 and lands at z = -1.
geoPoint getMirrorPointAcrossPlane(const geoPlane& plane, const geoPoint& p) {
    const float dist = signedDistance(plane, p);
    return {p.x - 2.f * dist * plane.a, p.y - 2.f * dist * plane.b, p.z - 2.f * dist * plane.c};
}

}  // namespace geo
}  // namespace sonm
