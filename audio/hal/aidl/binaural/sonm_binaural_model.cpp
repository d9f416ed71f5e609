// Turns a source direction into the delays, gains and filter coefficients of a head model. For the
// head, pinna and torso, direction weights are multiplied with fitted coefficient vectors and the
// results, clamped to a usable range, feed the filter designs. The near-field gains and filters
// are instead interpolated from tables over distance and angle at each ear. Nothing is kept
// between calls, so the caller holds the results and moves its filters towards them.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_binaural_model.h"

#include <cmath>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/geometry.h"
#include "audio/hal/aidl/binaural/head_model_tables.h"
#include "audio/hal/aidl/binaural/spherical_harmonics.h"

namespace sonm {
namespace {

namespace tables = head_model_tables;
// Dot reads kSixthOrderCount values from table rows of kCoefficientCount, so a difference would
// read past a row or drop coefficients.
static_assert(tables::kCoefficientCount == sh::kSixthOrderCount);

float Dot(const float* weights, const float* vector) {
    float result = 0.f;
    eigenDSP_dotpr(weights, 1, vector, 1, &result, sh::kSixthOrderCount);
    return result;
}

// Azimuth 0 points along +x, to the right, and pi/2 along +y, to the front.
geoVector HoaDirection(float azimuth, float elevation) {
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
            std::sin(elevation)};
}

// Fractional grid coordinate of x in an ascending grid.
float GridCoordinate(const float* grid, int count, float x) {
    int below = 0, above = 0;
    dsp_findSurroundingPairBinarySearchFloat(grid, count, 0, count - 1, x, &below, &above);
    // Equal indices leave no interval to interpolate in, and the division below would be by zero.
    // Otherwise an x a quarter of the way from entry 2 to entry 3 gives 2.25.
    if (below == above) return static_cast<float>(below);
    return static_cast<float>(below) + (x - grid[below]) / (grid[above] - grid[below]);
}

float Lookup(const float (*table)[tables::kNearFieldAngleCount], float row, float column) {
    const float* rows[tables::kNearFieldDistanceCount];
    // The interpolation takes an array of row pointers, so one is built on the stack for the
    // contiguous table.
    for (int i = 0; i < tables::kNearFieldDistanceCount; ++i) rows[i] = table[i];
    return dsp_bilinearInterpolation(rows, tables::kNearFieldDistanceCount,
                                     tables::kNearFieldAngleCount, row, column);
}

bool PinnaNotch(const float (*vectors)[tables::kCoefficientCount], const float* const weights[2],
                float offset, float sampleRate, iirCoeffs biquads[2]) {
    bool ok = true;
    for (int ear = 0; ear < 2; ++ear) {
        // The six vectors come in left and right pairs: frequency first, then gain, then q. The
        // gain is capped at zero, so the filter can cut but not boost where the fit goes positive.
        const float frequency = Dot(weights[ear], vectors[ear]) + offset;
        const float gain = std::fmin(Dot(weights[ear], vectors[2 + ear]), 0.f);
        const float q = Dot(weights[ear], vectors[4 + ear]);
        // The design call stands before ok in the expression, so the right ear still gets its
        // coefficients when the left one fails.
        ok = generateBiquadCoeffs(kBiquadPeaking2, q, frequency, gain, sampleRate, &biquads[ear]) &&
             ok;
    }
    return ok;
}

}  // namespace

bool SonmBinauralModel_calculateBlockheadAlphaAndITD(const float* weights, int index,
                                                     float sampleRate, float delays[2],
                                                     OnePoleOneZeroCoeffs coeffs[2]) {
    // Written as a negated comparison so that a NaN rate is refused too.
    if (index < 0 || index >= tables::kBlockheadCount || !(sampleRate > 0.f)) return false;
    const float (*p)[tables::kCoefficientCount] = tables::kBlockheadParameters[index];
    // The time sound needs to travel one head radius, in samples: a radius of 0.0875 m at 48000 Hz
    // gives about 12.2.
    const float c = sampleRate * tables::kBlockheadRadii[index] / kSpeedOfSound;
    for (int ear = 0; ear < 2; ++ear) {
        // The fit may dip a hair below zero next to the ear.
        delays[ear] = std::fmax(Dot(weights, p[ear]) * sampleRate, 0.f);
        // Alpha is the filter's gain at half the sample rate, (b0 - b1) / (1 - a1), while the gain
        // at zero frequency, (b0 + b1) / (1 + a1), stays 1. An alpha of 1 makes b1 equal a1 and
        // passes the signal unchanged; the cap of 2 limits the treble boost to about 6 dB.
        const float alpha = std::fmin(Dot(weights, p[2 + ear]), 2.f);
        coeffs[ear].b0 = (1.f + alpha * c) / (1.f + c);
        coeffs[ear].b1 = (1.f - alpha * c) / (1.f + c);
        coeffs[ear].a1 = (1.f - c) / (1.f + c);
    }
    return true;
}

bool SonmBinauralModel_calculateNearFieldParameters(float sampleRate, float azimuth,
                                                    float elevation, float distance,
                                                    float earOffset, float gains[2],
                                                    iirCoeffs biquads[2]) {
    // At a metre or more, or for a NaN distance, the tables are not used. Coefficients are still
    // produced, with zero peak gain, so a source that moves away has something to replace its last
    // near settings with.
    if (!(distance < 1.0f)) {
        for (int ear = 0; ear < 2; ++ear) {
            gains[ear] = 1.f;
            if (!generateBiquadCoeffs(kBiquadNearFieldPeak, 0.7071256f, 998.59375f, 0.f, sampleRate,
                                      &biquads[ear])) {
                return false;
            }
        }
        return true;
    }
    const geoVector dir = HoaDirection(azimuth, elevation);
    const geoPoint source{distance * dir.x, distance * dir.y, distance * dir.z};
    const float row = GridCoordinate(tables::kNearFieldDistances, tables::kNearFieldDistanceCount,
                                     distance);
    bool ok = true;
    for (int ear = 0; ear < 2; ++ear) {
        const float side = ear == 0 ? -1.f : 1.f;
        const geoVector fromEar(geoPoint{side * earOffset, 0.f, 0.f}, source);
        // The angle is measured from the axis pointing straight out of this ear. A source at (0.5,
        // 0, 0) with an ear offset of 0.08 m is at 0 degrees for the right ear and at 180 for the
        // left, which hears it through the head.
        const float angle = geo::getAngleBetweenTwoVectors(geoVector(side, 0.f, 0.f), fromEar) *
                            static_cast<float>(180.0 / M_PI);
        const float column = GridCoordinate(tables::kNearFieldAngles, tables::kNearFieldAngleCount,
                                            angle);
        const float low = Lookup(tables::kNearFieldLowGainDb, row, column);
        const float q = Lookup(tables::kNearFieldQ, row, column);
        const float high = Lookup(tables::kNearFieldHighGainDb, row, column);
        const float frequency = Lookup(tables::kNearFieldFrequency, row, column);
        // Decibels to a linear factor: -6 dB becomes about 0.5.
        gains[ear] = std::pow(10.f, low / 20.f);
        ok = generateBiquadCoeffs(kBiquadNearFieldPeak, q, frequency, high, sampleRate,
                                  &biquads[ear]) &&
             ok;
    }
    return ok;
}

void SonmBinauralModel_calculateNearFieldSHWeightsForPinna(float azimuth, float elevation,
                                                           float distance, float earOffset,
                                                           float* const weights[2]) {
    const geoVector dir = HoaDirection(azimuth, elevation);
    const geoPoint source{distance * dir.x, distance * dir.y, distance * dir.z};
    for (int ear = 0; ear < 2; ++ear) {
        const float side = ear == 0 ? -1.f : 1.f;
        // The vector runs from the ear, not the head centre, so a close source gets a different
        // direction at each ear.
        const geoVector v(geoPoint{side * earOffset, 0.f, 0.f}, source);
        // atan2 gives -pi to pi; adding a full turn before the remainder brings it to the range
        // from 0 to 2 pi, so -pi/2 becomes 3 pi/2.
        const float az = static_cast<float>(
                std::fmod(std::atan2(v.y, v.x) + 2.0 * M_PI, 2.0 * M_PI));
        const float el = std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y));
        sh::generateSixthOrderWeights(az, el, weights[ear]);
    }
}

void SonmBinauralModel_calculatePinnaBetaValue(float beta, float* offset1, float* offset2) {
    // A NaN beta fails the comparison and becomes 0 as well.
    if (!(beta >= 0.f)) beta = 0.f;
    if (beta > 1.f) beta = 1.f;
    // Maps beta 0 to 16 and beta 1 to 1, the range over which the two quadratics are evaluated.
    // The offsets are added to the notch frequencies: the first is about 672 at beta 0 and about
    // -1341 at beta 1.
    const double b = 16.0 - 15.0 * beta;
    *offset1 = static_cast<float>(-5.1265645 * b * b + 221.34659 * b - 1556.8135);
    *offset2 = static_cast<float>(-9.857924 * b * b + 442.87866 * b - 3157.4783);
}

bool SonmBinauralModel_calculatePinnaNotch1(const float* const weights[2], float offset,
                                            float sampleRate, iirCoeffs biquads[2]) {
    return PinnaNotch(tables::kPinnaNotch1, weights, offset, sampleRate, biquads);
}

bool SonmBinauralModel_calculatePinnaNotch2(const float* const weights[2], float offset,
                                            float sampleRate, iirCoeffs biquads[2]) {
    return PinnaNotch(tables::kPinnaNotch2, weights, offset, sampleRate, biquads);
}

bool SonmBinauralModel_calculatePinnaResonance(const float* const weights[2], float sampleRate,
                                               iirCoeffs biquads[2]) {
    bool ok = true;
    for (int ear = 0; ear < 2; ++ear) {
        // The floor at zero is the counterpart of the cap in PinnaNotch: this filter may boost but
        // not cut.
        const float gain = std::fmax(Dot(weights[ear], tables::kPinnaResonance[ear]), 0.f);
        ok = generateBiquadCoeffs(kBiquadPeaking2, 0.71428573f, 5000.f, gain, sampleRate,
                                  &biquads[ear]) &&
             ok;
    }
    return ok;
}

bool SonmBinauralModel_calculatePinnaShadow(const float* const weights[2], float shadowScaling,
                                            float sampleRate, OnePoleOneZeroCoeffs coeffs[2]) {
    if (!(shadowScaling >= 0.f)) shadowScaling = 0.f;
    if (shadowScaling > 1.f) shadowScaling = 1.f;
    bool ok = true;
    for (int ear = 0; ear < 2; ++ear) {
        // The cap comes before the scaling, so a scaling of 0 gives a gain of zero and 1 gives the
        // full fitted cut.
        const float gain =
                std::fmin(Dot(weights[ear], tables::kPinnaShadow[ear]), 0.f) * shadowScaling;
        ok = TripleShelfFilter_DesignHighShelf(sampleRate, &coeffs[ear], 5500.f, gain) && ok;
    }
    return ok;
}

void SonmBinauralModel_calculateTorsoReflectionParameters(const float* weights, float shoulderScale,
                                                          float delays[2], float gains[2]) {
    // At a shoulder scale of 0.5 the length is 1000, which cancels the factor 0.001 below, so the
    // fit is then used as it is, in seconds. Scale 0 shortens the delay to 0.85 of that and scale
    // 1 stretches it to 1.15.
    const float length = 850.f + 300.f * shoulderScale;
    for (int ear = 0; ear < 2; ++ear) {
        // The floor of 20 microseconds is just under one sample at 48000 Hz and keeps the delay
        // positive. The gain has an upper limit only, so it can be negative.
        delays[ear] = std::fmax(Dot(weights, tables::kTorso[ear]) * length * 0.001f, 2e-5f);
        gains[ear] = std::fmin(Dot(weights, tables::kTorso[2 + ear]), 1.f);
    }
}

void SonmBinauralModel_getShoulderHeadShadowFilterCoeffs(float sampleRate,
                                                         OnePoleOneZeroCoeffs* coeffs) {
    const double fs = sampleRate;
    // The same first-order form as the head shadow: the gain is 1 at zero frequency and the ratio
    // of the two constants, about 1.56, at half the sample rate, whatever the rate is.
    const double d = 1.0 + 0.00025655975 * fs;
    coeffs->b0 = static_cast<float>((1.0 + 0.0004002332 * fs) / d);
    coeffs->b1 = static_cast<float>((1.0 - 0.0004002332 * fs) / d);
    coeffs->a1 = static_cast<float>((1.0 - 0.00025655975 * fs) / d);
}

void SonmBinauralModel_getShoulderBandpassFilterCoeffs(float sampleRate, iirCoeffs* coeffs) {
    const double w = 2.0 * M_PI * 2500.0 / sampleRate;
    // A band-pass centred on 2500 Hz with a q of 0.3 and a peak gain of 1. Dividing by 1 + alpha
    // makes the leading feedback coefficient 1, and b2 = -b0 with b1 = 0 cancels both zero
    // frequency and half the sample rate. At 48000 Hz alpha is about 0.54 and b0 about 0.35.
    const double alpha = std::sin(w) / (2.0 * 0.3);
    coeffs->b0 = static_cast<float>(alpha / (1.0 + alpha));
    coeffs->b1 = 0.f;
    coeffs->b2 = -coeffs->b0;
    coeffs->a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
    coeffs->a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
}

}  // namespace sonm
