#pragma once

// Points, vectors, planes and rotations of the renderer. Axes: x to the
// listener's right, y forward, z up; lengths in metres; angles in degrees
// unless a name says radians.

namespace sonm {

struct geoPoint {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

struct geoVector {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    geoVector() = default;
    geoVector(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
    // p2 - p1.
    geoVector(const geoPoint& p1, const geoPoint& p2) : x(p2.x - p1.x), y(p2.y - p1.y), z(p2.z - p1.z) {}
};

// Azimuth, elevation and radius; angle units as named by the producer.
struct geoSphericalCoordinate {
    float azimuth = 0.f;
    float elevation = 0.f;
    float radius = 0.f;
};

// Yaw, pitch and roll in degrees.
struct geoRotation {
    float yaw = 0.f;
    float pitch = 0.f;
    float roll = 0.f;
};

struct geoQuaternion {
    float w = 1.f;
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    // True when the quaternion has unit length (within 1e-6).
    bool normalized() const;
};

// Unit normal (a, b, c) and offset d: a*x + b*y + c*z + d is the signed
// distance of a point, positive on the side the normal points to.
struct geoPlane {
    float a = 0.f;
    float b = 0.f;
    float c = 0.f;
    float d = 0.f;
};

namespace geo {

geoVector crossProduct(const geoVector& u, const geoVector& v);
float dotProduct(const geoVector& u, const geoVector& v);
float euclideanNorm(const geoVector& v);
float distanceBetweenPoints(const geoPoint& p1, const geoPoint& p2);
geoVector negateVector(const geoVector& v);
// Angle in radians, acos of the normalised dot product clamped to [-1, 1].
float getAngleBetweenTwoVectors(const geoVector& u, const geoVector& v);

// Unit direction of (azimuth, elevation) in degrees; components below 0.001
// in magnitude are set to 0.
geoVector unitVectorFromOrientation(float azimuthDeg, float elevationDeg);
geoPoint getCartesianPositionFromSphericalCoordinate(const geoSphericalCoordinate& s,
                                                     const geoPoint& origin);
// (atan2(x, y), asin(z/|v|), |v|) in radians.
geoSphericalCoordinate getSphericalAngleFromObserverVector(const geoVector& v);

geoQuaternion eulerAngleToQuaternion(const geoRotation& rotation);
// Rotates v by the inverse of q (world frame into the frame q describes).
geoVector rotateVectorIntoFrame(const geoVector& v, const geoQuaternion& q);
// Direction of `source` seen from `listener` in the head frame of q:
// azimuth counter-clockwise from +x in [0, 2pi), elevation; radians.
geoSphericalCoordinate GetSphericalAngleFromListenerQuaternion(const geoPoint& source,
                                                               const geoPoint& listener,
                                                               const geoQuaternion& q);

// Counter-clockwise from +x in [0, 2pi) to clockwise from the front.
float ConvertAzimuthFromHOAToLibvessikConvention(float azimuth);
// Clockwise from the front in [-pi, pi] to counter-clockwise from +x in
// [0, 2pi); 0 for an azimuth outside that range.
float ConvertAzimuthFromLibvessikToHOAConvention(float azimuth);

// Plane through three points; the normal is the normalised cross product of
// (p2 - p1) and (p3 - p1) (zero for collinear points).
geoPlane planeFromPoints(const geoPoint& p1, const geoPoint& p2, const geoPoint& p3);
float signedDistance(const geoPlane& plane, const geoPoint& p);
// Flips the plane so that `point` lies on its non-negative side.
void checkDirectionOfNormalOfPlane(geoPlane* plane, const geoPoint& point);
geoVector reflectVectorAcrossPlane(const geoVector& v, const geoPlane& plane);
geoPoint getMirrorPointAcrossPlane(const geoPlane& plane, const geoPoint& p);

}  // namespace geo
}  // namespace sonm
