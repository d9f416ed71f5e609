// A plain, independent rendering of what BinauralProcessor::ProcessBlock
// computes after Reset(rate, 6, block) with the built-in 5.1 layout: every
// per-sample step (fractional delay, ramped filters, head model, image
// sources, late field, equaliser, limiter) is written here the obvious way,
// one sample at a time, without any of the renderer's processing code. Only
// configuration is shared: the head-model tables and the default preset.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/hal/aidl/binaural/binaural_preset.h"
#include "audio/hal/aidl/binaural/head_model_tables.h"
#include "benchmarks/binaural/runner.h"

namespace bench {
namespace {

namespace tables = sonm::head_model_tables;

constexpr double kPi = 3.14159265358979323846;
constexpr float kSpeedOfSound = 343.f;
// Harmonics of degrees 0 to 6: (6 + 1) squared is 49. Weights and the coefficient rows passed to
// Fit() share this length.
constexpr int kShCount = 49;
constexpr int kObjects = 6;
// This input channel bypasses SourceRenderer: it is only delayed, scaled and added equally to both
// ears.
constexpr int kLfeObject = 3;

// ---- Vectors ---------------------------------------------------------------------

struct Vec {
    float x = 0.f, y = 0.f, z = 0.f;
};

Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(Vec v) {
    return std::sqrt(Dot(v, v));
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Angle between two vectors in degrees.
float AngleDegrees(Vec a, Vec b) {
    // Rounding can push the quotient just past 1 for parallel vectors, where acos would return
    // NaN, hence the clamp. Neither vector may have zero length, because the division would then
    // give NaN, which the clamp does not remove.
    const double c = std::clamp(static_cast<double>(Dot(a, b)) / (Length(a) * Length(b)), -1.0, 1.0);
    return static_cast<float>(std::acos(c) * 180.0 / kPi);
}

// Unit vector of an azimuth (clockwise from +y) and elevation in degrees.
Vec Direction(double azimuthDeg, double elevationDeg) {
    // Azimuth 0 gives (0, 1, 0), 90 gives (1, 0, 0) and 180 gives (0, -1, 0), up to rounding.
    const double az = azimuthDeg * kPi / 180.0, el = elevationDeg * kPi / 180.0;
    return {static_cast<float>(std::cos(el) * std::sin(az)),
            static_cast<float>(std::cos(el) * std::cos(az)), static_cast<float>(std::sin(el))};
}

// ---- Filters (coefficients, designs, per-sample processing) ------------------------

struct Biquad {
    // Coefficients are divided by a0 beforehand, so a0 is 1 and not stored. The defaults pass the
    // signal unchanged, which is also where a first Retarget() ramps from.
    float b0 = 1.f, b1 = 0.f, b2 = 0.f, a1 = 0.f, a2 = 0.f;
};
struct PoleZero {
    float b0 = 1.f, b1 = 0.f, a1 = 0.f;
};

// Coefficients `now`, or a ramp from them to `target` reached linearly over
// one buffer; Filter supplies Step(coefficients, in), Delta and At.
template <class Coeffs, class Filter>
struct RampedFilter {
    // `now` is what the filter uses and `target` is where a pending ramp ends. The delay state
    // lives in the derived filter and survives a coefficient change, so each separate signal needs
    // its own filter object.
    Coeffs now, target;
    bool ramp = false;

    // Takes effect in the next Run(). If it is called twice before that, the last target wins and
    // the ramp still starts from `now`.
    void Retarget(const Coeffs& c) {
        target = c;
        ramp = true;
    }
    void Set(const Coeffs& c) {
        now = target = c;
        ramp = false;
    }
    void Run(float* x, int n) {
        Filter& f = static_cast<Filter&>(*this);
        if (!ramp) {
            for (int i = 0; i < n; ++i) x[i] = f.Step(x[i]);
            return;
        }
        const Coeffs step = Filter::Delta(now, target, static_cast<float>(n));
        // Sample i uses now + i * step, so the first sample still has the old coefficients and the
        // last of 480 is 479/480 of the way. The exact target is then assigned, which leaves no
        // accumulated rounding for the next buffer.
        for (int i = 0; i < n; ++i) x[i] = f.Step(Filter::At(now, step, static_cast<float>(i)), x[i]);
        now = target;
        ramp = false;
    }
    // Uses `now` and ignores a pending ramp, so filters driven sample by sample, as in LateField,
    // are configured with Set(). The derived filters re-export this overload because their own
    // two-argument Step() would hide it.
    float Step(float in) { return static_cast<Filter&>(*this).Step(now, in); }
};

// Transposed direct form II.
struct BiquadFilter : RampedFilter<Biquad, BiquadFilter> {
    using RampedFilter::Step;
    float s1 = 0.f, s2 = 0.f;

    static Biquad Delta(const Biquad& from, const Biquad& to, float nf) {
        return {(to.b0 - from.b0) / nf, (to.b1 - from.b1) / nf, (to.b2 - from.b2) / nf,
                (to.a1 - from.a1) / nf, (to.a2 - from.a2) / nf};
    }
    static Biquad At(const Biquad& c, const Biquad& step, float t) {
        return {c.b0 + t * step.b0, c.b1 + t * step.b1, c.b2 + t * step.b2, c.a1 + t * step.a1,
                c.a2 + t * step.a2};
    }
    float Step(const Biquad& c, float in) {
        const float y = c.b0 * in + s1;
        // s1 takes in the old s2, so it has to be updated before s2 is overwritten.
        s1 = c.b1 * in + s2 - c.a1 * y;
        s2 = c.b2 * in - c.a2 * y;
        return y;
    }
};

struct PoleZeroFilter : RampedFilter<PoleZero, PoleZeroFilter> {
    using RampedFilter::Step;
    float s = 0.f;

    static PoleZero Delta(const PoleZero& from, const PoleZero& to, float nf) {
        return {(to.b0 - from.b0) / nf, (to.b1 - from.b1) / nf, (to.a1 - from.a1) / nf};
    }
    static PoleZero At(const PoleZero& c, const PoleZero& step, float t) {
        return {c.b0 + t * step.b0, c.b1 + t * step.b1, c.a1 + t * step.a1};
    }
    float Step(const PoleZero& c, float in) {
        const float y = c.b0 * in + s;
        s = c.b1 * in - c.a1 * y;
        return y;
    }
};

// Designs are computed in double and rounded to float once, here.
Biquad ToFloat(double b0, double b1, double b2, double a1, double a2) {
    return {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2),
            static_cast<float>(a1), static_cast<float>(a2)};
}

Biquad Peaking(double fs, double f, double q, double gainDb) {
    // A is the square root of the linear gain, because it is applied once in the numerator and
    // once in the denominator: at f the filter's gain is A * A. For 6 dB, A is about 1.413 and the
    // peak about 1.995. At 0 dB both sides are equal and the filter passes the signal unchanged. q
    // must not be zero, and f must lie below half the sample rate.
    const double w = 2 * kPi * f / fs, cs = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double A = std::pow(10.0, gainDb / 40), d = 1 + alpha / A;
    return ToFloat((1 + alpha * A) / d, -2 * cs / d, (1 - alpha * A) / d, -2 * cs / d,
                   (1 - alpha / A) / d);
}

Biquad Shelf(bool high, double fs, double f, double slope, double gainDb) {
    const double w = 2 * kPi * f / fs, cs = std::cos(w), sn = std::sin(w);
    const double A = std::pow(10.0, gainDb / 40);
    // A slope of 1 cancels the first term under the root and leaves beta = sn * sqrt(2 * A). A
    // slope above 1 together with a large gain can make the root's argument negative and the
    // coefficients NaN.
    const double beta = sn * std::sqrt(A) * std::sqrt((A + 1 / A) * (1 / slope - 1) + 2);
    if (!high) {
        const double a0 = (A + 1) + (A - 1) * cs + beta;
        return ToFloat(A * ((A + 1) - (A - 1) * cs + beta) / a0,
                       2 * A * ((A - 1) - (A + 1) * cs) / a0,
                       A * ((A + 1) - (A - 1) * cs - beta) / a0,
                       -2 * ((A - 1) + (A + 1) * cs) / a0, ((A + 1) + (A - 1) * cs - beta) / a0);
    }
    const double a0 = (A + 1) - (A - 1) * cs + beta;
    return ToFloat(A * ((A + 1) + (A - 1) * cs + beta) / a0, -2 * A * ((A - 1) + (A + 1) * cs) / a0,
                   A * ((A + 1) + (A - 1) * cs - beta) / a0, 2 * ((A - 1) - (A + 1) * cs) / a0,
                   ((A + 1) - (A - 1) * cs - beta) / a0);
}

// The near-field peak: low-frequency level V with a shelf-like lift above f.
Biquad NearFieldPeak(double fs, double f, double q, double gainDb) {
    // The gain is 1 at 0 Hz and 1/V at half the sample rate, so a negative gainDb raises the high
    // end: -6 dB gives V of about 0.5 and nearly +6 dB there. At 0 dB, V is 1, numerator and
    // denominator agree, and the filter passes the signal unchanged; HeadModel() relies on this
    // for sources at 1 m and beyond.
    const double K = std::tan(kPi * f / fs), V = std::pow(10.0, gainDb / 20), k = K / q;
    const double n = 1 / (k * std::sqrt(V) + K * K + V);
    const double D = 1 + k / std::sqrt(V) + K * K / V;
    return ToFloat((1 + k + K * K) * n, (2 * K * K - 2) * n, (1 - k + K * K) * n,
                   (2 * K * K / V - 2) / D, (1 - k / std::sqrt(V) + K * K / V) / D);
}

// First-order shelf sections (bilinear, pre-warped).
struct FirstOrder {
    double b0, b1, a1;
};
FirstOrder HighShelf1(double fs, double f, double gainDb) {
    // The gain is 1 at 0 Hz and g at half the sample rate; LowShelf1() is the mirror case, with g
    // at 0 Hz and 1 at the top. tan() places the corner exactly at f after the bilinear mapping.
    const double kp = 2 * fs * std::tan(kPi * f / fs), g = std::pow(10.0, gainDb / 20);
    return {(kp + 2 * fs * g) / (kp + 2 * fs), (kp - 2 * fs * g) / (kp + 2 * fs),
            (kp - 2 * fs) / (kp + 2 * fs)};
}
FirstOrder LowShelf1(double fs, double f, double gainDb) {
    const double kp = 2 * fs * std::tan(kPi * f / fs), g = std::pow(10.0, gainDb / 20);
    return {(kp * g + 2 * fs) / (kp + 2 * fs), (kp * g - 2 * fs) / (kp + 2 * fs),
            (kp - 2 * fs) / (kp + 2 * fs)};
}

// Low, mid and high gains as the product of a low and a high first-order shelf.
Biquad ThreeBand(double fs, double lowDb, double midDb, double highDb, double lowF, double highF) {
    // Both shelves are designed relative to the mid gain, which g then applies to everything. Low
    // -10, mid -2 and high -5 dB give shelves of -8 and -3 dB and a factor of -2 dB, so 0 Hz ends
    // at -8 - 2 = -10 dB. Multiplying the two first-order sections out gives a single biquad.
    const FirstOrder l = LowShelf1(fs, lowF, lowDb - midDb);
    const FirstOrder h = HighShelf1(fs, highF, highDb - midDb);
    const double g = std::pow(10.0, midDb / 20);
    return ToFloat(g * l.b0 * h.b0, g * (h.b1 * l.b0 + h.b0 * l.b1), g * l.b1 * h.b1, l.a1 + h.a1,
                   l.a1 * h.a1);
}

PoleZero HighPass1(float amount, float f, float fs) {
    // Half the sample rate, by integer division, so an odd rate rounds down. Since b1 is -b0 the
    // filter blocks 0 Hz, and at half the rate its gain is `amount`, which is kept at 0.001 or
    // more. With amount 0.1, f 3000 and fs 48000, b0 is about 0.089 and a1 about -0.778.
    const float h = static_cast<float>(static_cast<int>(fs) / 2);
    const float b0 = std::max(amount, 0.001f) * h / (h + f);
    return {b0, -b0, (f - h) / (f + h)};
}

// ---- Spherical harmonics and head model --------------------------------------------

// Real harmonics up to degree 6 of a direction (azimuth counter-clockwise from
// +x, radians): index l*l + l + m holds cos(m phi), l*l + l - m sin(m phi),
// normalised by sqrt((2l+1)/(4 pi) (l-m)!/(l+m)!), no Condon-Shortley phase.
void Harmonics(double azimuth, double elevation, float out[kShCount]) {
    constexpr int L = 6;
    const double x = std::sin(elevation), c = std::cos(elevation);
    double p[L + 1][L + 1] = {};
    p[0][0] = 1.0;
    // The Legendre table is filled in dependency order: first the diagonal, then the entry one
    // degree above it, then the higher degrees from the two below. Each loop reads what the
    // earlier ones wrote, so they cannot be swapped.
    for (int m = 1; m <= L; ++m) p[m][m] = (2 * m - 1) * c * p[m - 1][m - 1];
    for (int m = 0; m < L; ++m) p[m + 1][m] = (2 * m + 1) * x * p[m][m];
    for (int m = 0; m <= L; ++m) {
        for (int l = m + 2; l <= L; ++l) {
            p[l][m] = ((2 * l - 1) * x * p[l - 1][m] - (l + m - 1) * p[l - 2][m]) / (l - m);
        }
    }
    double cosm[L + 1], sinm[L + 1];
    cosm[0] = 1.0;
    sinm[0] = 0.0;
    cosm[1] = std::cos(azimuth);
    sinm[1] = std::sin(azimuth);
    for (int m = 2; m <= L; ++m) {
        // Multiple angles come from the recurrence cos(m a) = 2 cos(a) cos((m-1) a) - cos((m-2)
        // a), and likewise for the sine, so only one cos() and one sin() are evaluated.
        cosm[m] = 2 * cosm[1] * cosm[m - 1] - cosm[m - 2];
        sinm[m] = 2 * cosm[1] * sinm[m - 1] - sinm[m - 2];
    }
    for (int l = 0; l <= L; ++l) {
        for (int m = 0; m <= l; ++m) {
            double ratio = 1.0;
            // Builds (l-m)!/(l+m)! without computing either factorial: for l = 2 and m = 1 it
            // divides by 2 and 3, giving 1/6. For m = 0 the loop does not run and the ratio stays
            // 1.
            for (int k = l - m + 1; k <= l + m; ++k) ratio /= k;
            const double norm = std::sqrt((2 * l + 1) / (4 * kPi) * ratio) * p[l][m];
            out[l * l + l + m] = static_cast<float>(norm * cosm[m]);
            // For m = 0 both indices are the same, and without the test the zero sine term would
            // overwrite the cosine term.
            if (m > 0) out[l * l + l - m] = static_cast<float>(norm * sinm[m]);
        }
    }
}

// Harmonics of the direction of `v` (head frame: x right, y ahead, z up).
void HarmonicsOf(Vec v, float out[kShCount]) {
    // atan2 returns -pi to pi; adding a full turn and taking the remainder brings the azimuth into
    // 0 to 2 pi.
    const double az = std::fmod(std::atan2(static_cast<double>(v.y), v.x) + 2 * kPi, 2 * kPi);
    const double el = std::atan2(static_cast<double>(v.z), std::hypot(v.x, v.y));
    Harmonics(az, el, out);
}

// Evaluates a direction-dependent quantity from its harmonic coefficients. The weights depend on
// the direction alone, so one set serves delays, gains, frequencies and Q values.
float Fit(const float w[kShCount], const float* coefficients) {
    float sum = 0.f;
    for (int i = 0; i < kShCount; ++i) sum += w[i] * coefficients[i];
    return sum;
}

// Spherical-head interaural delays (samples) and head-shadow filters.
void Blockhead(const float w[kShCount], int head, float fs, float delays[2], PoleZero shadow[2]) {
    // c is the head radius expressed as travel time in samples. The shadow filter built from it
    // has gain 1 at 0 Hz and gain alpha at half the sample rate, so the cap of 2 limits the boost
    // to about 6 dB. In the table, rows 0 and 1 hold each ear's delay in seconds and rows 2 and 3
    // its alpha.
    const float c = fs * tables::kBlockheadRadii[head] / kSpeedOfSound;
    for (int ear = 0; ear < 2; ++ear) {
        delays[ear] = Fit(w, tables::kBlockheadParameters[head][ear]) * fs;
        const float alpha = std::min(Fit(w, tables::kBlockheadParameters[head][2 + ear]), 2.f);
        shadow[ear] = {(1 + alpha * c) / (1 + c), (1 - alpha * c) / (1 + c), (1 - c) / (1 + c)};
    }
}

// Fractional index of x in an ascending grid (clamped to its ends).
float GridPosition(const float* grid, int count, float x) {
    // The two early returns also guarantee that the search below ends inside the grid. In a grid
    // of 1, 2, 4 the value 3 gives index 1 plus (3 - 2) / 2, so 1.5.
    if (x <= grid[0]) return 0.f;
    if (x >= grid[count - 1]) return static_cast<float>(count - 1);
    int i = 0;
    while (grid[i + 1] < x) ++i;
    return i + (x - grid[i]) / (grid[i + 1] - grid[i]);
}

float Bilinear(const float (*t)[tables::kNearFieldAngleCount], float row, float column) {
    // Expects positions as GridPosition() returns them, from 0 to count - 1. On the last row or
    // column the fraction is 0 and there is no neighbour, so the two early returns avoid reading
    // past the table.
    const int r = static_cast<int>(row), c = static_cast<int>(column);
    const float fr = row - r, fc = column - c;
    auto along = [&](int rr) {
        if (c + 1 >= tables::kNearFieldAngleCount) return t[rr][c];
        return t[rr][c] + fc * (t[rr][c + 1] - t[rr][c]);
    };
    if (r + 1 >= tables::kNearFieldDistanceCount) return along(r);
    return along(r) + fr * (along(r + 1) - along(r));
}

// ---- Delay lines ---------------------------------------------------------------------

// Integer delay: each call returns the sample pushed `length` calls earlier.
struct IntDelay {
    std::vector<float> ring;
    int pos = 0;
    void Init(int length) {
        // The ring length is the delay itself, because Process() reads the old sample before
        // overwriting it. A length of 0 becomes 1, so the shortest delay is one sample.
        ring.assign(static_cast<size_t>(std::max(length, 1)), 0.f);
        pos = 0;
    }
    float Process(float x) {
        const float y = ring[pos];
        ring[pos] = x;
        if (++pos == static_cast<int>(ring.size())) pos = 0;
        return y;
    }
};

// Windowed-sinc fractional delay, 4 taps and 1024 phases.
class SincReader {
  public:
    static constexpr int kTaps = 4, kPhases = 1024;

    void Init(int maxDelay, int block) {
        maxDelay_ = maxDelay;
        // A power of two lets `& mask_` wrap every index, including negative ones. The ring has to
        // hold the longest delay, the block just pushed and the filter taps; otherwise Read()
        // would find samples already overwritten. At 48 kHz with block 480 the need is 18672 + 480
        // + 8 = 19160, so the ring gets 32768 entries.
        int size = 1;
        while (size < maxDelay + block + 2 * kTaps) size <<= 1;
        ring_.assign(static_cast<size_t>(size), 0.f);
        mask_ = size - 1;
        write_ = 0;
        for (int i = 0; i < kTaps * kPhases; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * kPi * i / (kTaps * kPhases - 1));
            // The sinc runs from -2 pi to 2 pi and is centred at entry 2048, where sin(x) / x
            // would be 0 / 0; that entry is set to 1 instead. Tap k at a given phase is found at
            // phase + k * 1024.
            const double x = i * kPi / kPhases - 2 * kPi;
            table_[i] = i == kTaps * kPhases / 2 ? 1.f : static_cast<float>(window * std::sin(x) / x);
        }
    }
    void Push(const float* x, int n) {
        for (int i = 0; i < n; ++i) ring_[(write_ + i) & mask_] = x[i];
        write_ = (write_ + n) & mask_;
    }
    // n samples read at a delay moving linearly from `start` to `end` over
    // the block just pushed.
    void Read(float* out, int n, float start, float end) const {
        start = std::clamp(start, 0.f, static_cast<float>(maxDelay_));
        end = std::clamp(end, 0.f, static_cast<float>(maxDelay_));
        // Position of the first tap for the block's first sample; write_ - n is where the block
        // starts. With n 480, write_ 480 and a delay of 3 the base is -4. The phase is then 1023,
        // and the second tap, at -3, meets entry 2047 beside the sinc's centre, so the output is
        // nearly the sample three earlier. This needs Push() of the same n samples first.
        const double base = static_cast<double>(write_) - n - kTaps / 2 + 1 - start;
        // A changing delay alters the reading speed: going from 10 to 4 over 480 samples reads
        // 1.0125 input samples per output sample. The end delay is reached at index n, which is
        // the next block's first sample, so consecutive blocks join without a jump if the next
        // start is this end.
        const double rate = 1.0 + (static_cast<double>(start) - end) / n;
        for (int i = 0; i < n; ++i) {
            const double position = base + i * rate;
            const double whole = std::floor(position);
            // A fraction of 0 would give phase 1024, which is outside the table's first tap, hence
            // the ceil() minus 1 and the clamp.
            int phase = static_cast<int>(std::ceil((1.0 - (position - whole)) * kPhases)) - 1;
            phase = std::clamp(phase, 0, kPhases - 1);
            const long first = static_cast<long>(whole);
            float sum = 0.f;
            for (int k = 0; k < kTaps; ++k) {
                sum += ring_[(first + k) & mask_] * table_[phase + k * kPhases];
            }
            out[i] = sum;
        }
    }

  private:
    std::vector<float> ring_;
    float table_[kTaps * kPhases];
    int mask_ = 0, write_ = 0, maxDelay_ = 0;
};

// ---- Room ------------------------------------------------------------------------------

struct Wall {
    // The normal must have unit length, since Distance(), Mirror() and Reflect() use it without
    // dividing by its length.
    Vec normal;  // toward the room's inside
    float offset = 0.f;
    Vec corners[4];
    Vec centroid;
    float gainDb[3] = {};  // low, mid, high
    // Positive on the room's side of the wall. For the ceiling, with normal (0, 0, -1) and offset
    // 3, a point at height 1 has distance 2, and Mirror() puts its image at height 5.
    float Distance(Vec p) const { return Dot(normal, p) + offset; }
    Vec Mirror(Vec p) const {
        const float d = Distance(p);
        return {p.x - 2 * d * normal.x, p.y - 2 * d * normal.y, p.z - 2 * d * normal.z};
    }
    Vec Reflect(Vec v) const {
        const float d = Dot(v, normal);
        return {v.x - 2 * d * normal.x, v.y - 2 * d * normal.y, v.z - 2 * d * normal.z};
    }
};

struct Room {
    // Metres and seconds. These defaults give a volume of 162 and a surface of 198; Build() must
    // run before the walls or either of those two are used.
    float width = 9.f, depth = 6.f, height = 3.f, minRt60 = 0.15f;
    float rt60[3] = {0.5f, 0.2f, 0.2f};
    float volume = 0.f, surface = 0.f;
    Wall walls[6];

    // Room size preset 1 with the scene's default absorption (preset 1,
    // intensity 0.8, variation 0.8).
    void Build() {
        const float W = width, D = depth, H = height;
        // Row w describes the same wall in all the arrays below: floor, ceiling, y = D, x = W, y =
        // 0, x = 0. Reordering one array alone would mix up the walls' properties.
        const Vec n[6] = {{0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        const float offsets[6] = {0, H, D, W, 0, 0};
        const Vec corners[6][4] = {
                {{0, 0, 0}, {W, 0, 0}, {W, D, 0}, {0, D, 0}}, {{0, 0, H}, {W, 0, H}, {W, D, H}, {0, D, H}},
                {{0, D, 0}, {W, D, 0}, {W, D, H}, {0, D, H}}, {{W, 0, 0}, {W, D, 0}, {W, D, H}, {W, 0, H}},
                {{0, 0, 0}, {W, 0, 0}, {W, 0, H}, {0, 0, H}}, {{0, 0, 0}, {0, D, 0}, {0, D, H}, {0, 0, H}}};
        const int reflective[6] = {1, 0, 0, 1, 0, 1};
        const float variationWeight[6] = {-1.2518f, -0.149f, -2.7081f, -2.8344f, -1.4726f, -1.4678f};
        const float intensity = 0.8f, variation = 0.8f;
        volume = W * D * H;
        surface = 2 * (W * D + W * H + D * H);
        float base[3];
        for (int b = 0; b < 3; ++b) {
            // Sabine's formula gives the absorption for the wanted decay time, and its complement
            // is the reflected energy. With 162, 198 and 0.5 s the absorption is about 0.263 and
            // the gain about -1.33 dB; 0.2 s gives about -4.67 dB. The decay time must exceed
            // 0.161 * volume / surface, about 0.132 s here, or the logarithm's argument is no
            // longer positive.
            base[b] = static_cast<float>(
                    10 * std::log10(1 - 0.161 * volume / (static_cast<double>(surface) * rt60[b])));
        }
        for (int w = 0; w < 6; ++w) {
            Wall& wall = walls[w];
            wall.normal = n[w];
            wall.offset = offsets[w];
            wall.centroid = {};
            for (int k = 0; k < 4; ++k) {
                wall.corners[k] = corners[w][k];
                wall.centroid.x += corners[w][k].x / 4;
                wall.centroid.y += corners[w][k].y / 4;
                wall.centroid.z += corners[w][k].z / 4;
            }
            // A reflective wall gets only its variation term; the others lose 11.88 * 0.8, about
            // 9.5 dB, on top. The floor ends at -1.33 - 1.00 = -2.33 dB in the low band. The cap
            // at 0 dB below keeps a wall from amplifying.
            const float offset = 11.88f * intensity * (reflective[w] - 1) + variation * variationWeight[w];
            for (int b = 0; b < 3; ++b) wall.gainDb[b] = std::min(base[b] + offset, 0.f);
        }
    }

    // Seen from p through the parent wall, does the candidate wall's centroid
    // lie inside the pyramid of p and the parent's edges?
    bool Visible(int parent, int candidate, Vec p) const {
        const Wall& pw = walls[parent];
        for (int k = 0; k < 4; ++k) {
            // Each pass tests the plane through p and one edge of the parent wall. The parent's
            // own centroid shows which side is inside, so the result does not depend on the order
            // in which the corners are listed. Only the candidate's centroid is tested, not its
            // whole area.
            Vec normal = Cross(Sub(pw.corners[k], p), Sub(pw.corners[(k + 1) % 4], p));
            const float len = Length(normal);
            normal = {normal.x / len, normal.y / len, normal.z / len};
            float side = Dot(normal, Sub(pw.centroid, p)) < 0 ? -1.f : 1.f;
            if (side * Dot(normal, Sub(walls[candidate].centroid, p)) < 0) return false;
        }
        return true;
    }
};

// ---- Sources ---------------------------------------------------------------------------

struct ImageSource {
    Vec position, facing;
    int order = 0;
    // The first `order` entries are the walls in the order of reflection. Init() walks them again
    // to move the image with its source.
    int walls[3] = {-1, -1, -1};
    // A barred image can still be rendered, but GenerateImages() derives no further images from
    // it.
    bool barred = false;
    // wallProduct is the linear gain of all reflections in the high band; ranking multiplies it by
    // the distance gain and decides which images are rendered.
    float wallProduct = 1.f, ranking = 1.f;

    float distance = 0.1f, distanceGain = 1.f, previousDistanceGain = 1.f, propagation = 0.f;
    float itd[2] = {3.f, 3.f}, previousDelay[2] = {3.f, 3.f};
    // An image that fades out stays active during its last block and has both flags set;
    // RenderImage() clears them at its end. Each of the two fades lasts exactly one block.
    bool active = false, activating = false, deactivating = false;
    BiquadFilter radiation[2], wallFilter[3][2], scattering[2];
    PoleZeroFilter headShadow[2];
};

struct DirectSource {
    Vec position, facing;
    // Each `previous` value is what the last block ended with and where the next one starts its
    // ramp. With these defaults the first block glides from a delay of 3 samples and a gain of 1.
    float distance = 0.1f, distanceGain = 1.f, previousDistanceGain = 1.f, propagation = 0.f;
    float itd[2] = {3.f, 3.f}, previousDelay[2] = {3.f, 3.f};
    float earGain[2] = {1.f, 1.f}, previousEarGain[2] = {1.f, 1.f};
    float shoulderDelay[2] = {3.f, 3.f}, previousShoulderDelay[2] = {3.f, 3.f};
    float shoulderGain[2] = {1.f, 1.f}, previousShoulderGain[2] = {1.f, 1.f};
    BiquadFilter radiation[4];  // ears 0, 1; shoulders 2, 3
    PoleZeroFilter headShadow[2], pinnaShadow[2];
    BiquadFilter notch1[2], notch2[2], resonance[2], nearField[2];
};

float DistanceGain(float d) {
    // Beyond 1 m the gain is 1/d. Nearer, a polynomial in dB takes over; its coefficients add up
    // to 0 dB at 1 m, so the two pieces meet. At 0.5 m it gives about 3.3 dB, a factor of 1.47; at
    // 0.1 m it would give 10.3 dB and is capped at 9.3.
    if (d > 1.f) return 1.f / d;
    return std::pow(10.f, std::min((12.0688f * d - 24.7443f) * d + 12.6755f, 9.3f) / 20.f);
}

// Source radiation: high frequencies fall off the axis, low ones with size.
Biquad Radiation(float fs, float angle, float size, float offAxis) {
    // The high cut grows linearly with the angle off the axis, and the low cut disappears as the
    // size approaches 1. An angle of 90, offAxis 0.7 and size 0.3 give -24 * 0.7 * 0.5 = -8.4 dB
    // high and 12 * 0.3 - 12 = -8.4 dB low.
    const float high = -24.f * std::clamp(offAxis, 0.f, 1.f) * std::fabs(angle) / 180.f;
    const float low = 12.f * std::clamp(size, 0.f, 1.f) - 12.f;
    return ThreeBand(fs, low, 0.0, high, 500.0, 550.0);
}

struct Settings {
    float fs;
    int block;
    bool nearField;
    int reflections;
    int head = 2;          // listener.blockHeadIndex set by Reset
    int lateHead = 12;     // the late field keeps the head it was started with
    Vec listener;
};

// One sound object: its delay line, direct source and image sources.
class SourceRenderer {
  public:
    void Init(const Settings& s, const Room& room, float az, float el, float range, float size,
              float offAxis) {
        // Keeps a pointer, so the Settings must outlive this object and stay at the same address.
        s_ = &s;
        const float n = static_cast<float>(s.block);
        ear_.assign(s.block, 0.f);
        shoulder_.assign(s.block, 0.f);
        scattered_.assign(s.block, 0.f);
        ramp_.assign(s.block, 0.f);
        // Room for a path of 130 m, about 18192 samples at 48 kHz, plus one block. Read() clamps
        // longer delays to this.
        delay_.Init(static_cast<int>(s.fs * 130.f / kSpeedOfSound + n), s.block);
        // Band-pass at 2500 Hz with gain 1 at its centre, followed by a fixed first-order shelf.
        // Neither depends on the direction, so they are set once, without a ramp.
        const double w = 2 * kPi * 2500.0 / s.fs, alpha = std::sin(w) / 0.6;
        const double fs = s.fs, d = 1 + 0.00025655975 * fs;
        for (int e = 0; e < 2; ++e) {
            shoulderBand_[e].Set(ToFloat(alpha / (1 + alpha), 0, -alpha / (1 + alpha),
                                         -2 * std::cos(w) / (1 + alpha), (1 - alpha) / (1 + alpha)));
            shoulderShadow_[e].Set({static_cast<float>((1 + 0.0004002332 * fs) / d),
                                    static_cast<float>((1 - 0.0004002332 * fs) / d),
                                    static_cast<float>((1 - 0.00025655975 * fs) / d)});
        }
        // Image sources come from where a new object starts (straight ahead,
        // 2.1 m) and are then moved with it.
        GenerateImages(Place(0.f, 0.f, 2.1f), room);
        direct_.position = Place(az, el, range);
        // The source faces back at the listener: an azimuth of 30 gives 210, wrapped to -150, and
        // the elevation changes its sign.
        float yaw = az + 180.f;
        if (yaw > 180.f) yaw -= 360.f;
        const Vec f = Direction(yaw, -el);
        auto snap = [](float v) { return std::fabs(v) < 0.001f ? 0.f : v; };
        direct_.facing = {snap(f.x), snap(f.y), snap(f.z)};
        // Mirrors the real position and facing through each image's stored wall list, in the same
        // order as when it was generated. The set of images, their visibility and their barred
        // flags remain those of the starting position.
        for (ImageSource& image : images_) {
            Vec p = direct_.position, v = direct_.facing;
            for (int j = 0; j < image.order; ++j) {
                p = room.walls[image.walls[j]].Mirror(p);
                v = room.walls[image.walls[j]].Reflect(v);
            }
            image.position = p;
            image.facing = v;
        }
        // Must come before HeadModel(), which reads the distance computed here and skips images
        // that are not active.
        UpdateGeometry(size, offAxis);
        HeadModel();
    }

    void Render(const float* x, float* left, float* right) {
        const int n = s_->block;
        // The block is pushed first, since all the reads below are relative to the samples just
        // written.
        delay_.Push(x, n);
        float* out[2] = {left, right};
        RenderDirect(out, n);
        for (ImageSource& image : images_) {
            if (image.active || image.deactivating) RenderImage(image, out, n);
        }
        // Idle images follow their current delay and gain, so one that becomes active later starts
        // at its own delay instead of sweeping to it from an old one. An image that has just faded
        // out is included, because RenderImage() has cleared its active flag by now.
        for (ImageSource& image : images_) {
            if (image.active) continue;
            for (int e = 0; e < 2; ++e) image.previousDelay[e] = image.propagation - 1.f + image.itd[e];
            image.previousDistanceGain = image.distanceGain;
        }
    }

  private:
    Vec Place(float az, float el, float range) const {
        const Vec d = Direction(az, el);
        const double r = range;
        return {static_cast<float>(s_->listener.x + r * d.x), static_cast<float>(s_->listener.y + r * d.y),
                static_cast<float>(s_->listener.z + r * d.z)};
    }

    // Breadth-first mirroring up to the third order.
    void GenerateImages(Vec origin, const Room& room) {
        // Grows one reflection order at a time from the source itself, which serves as the only
        // parent of order 0 and is not stored. Each new image mirrors its parent in one more wall.
        images_.clear();
        images_.reserve(100);
        ImageSource direct;
        direct.position = origin;
        direct.facing = {0.f, -1.f, 0.f};
        std::vector<ImageSource> parents{direct};
        for (int order = 1; order <= 3; ++order) {
            std::vector<ImageSource> next;
            for (const ImageSource& parent : parents) {
                if (parent.barred) continue;
                const int last = parent.order > 0 ? parent.walls[parent.order - 1] : -1;
                for (int w = 0; w < 6; ++w) {
                    // Mirroring twice in the same wall would lead back to the previous position.
                    // The visibility test needs a parent wall, so it starts at order 2; the order
                    // test in front of it also keeps index -1 out of Visible().
                    if (w == last || (order >= 2 && !room.Visible(last, w, parent.position))) continue;
                    // Six walls allow 6 images of order 1, up to 30 of order 2 and up to 150 of
                    // order 3, so the limit can cut the third order short. It also keeps images_
                    // within its reserved capacity.
                    if (images_.size() + next.size() >= 100) break;
                    ImageSource image;
                    image.order = order;
                    for (int j = 0; j < parent.order; ++j) image.walls[j] = parent.walls[j];
                    image.walls[order - 1] = w;
                    image.position = room.walls[w].Mirror(parent.position);
                    image.facing = room.walls[w].Reflect(parent.facing);
                    // Set when the new image lies outside both the new wall and the wall before
                    // it.
                    image.barred = order >= 2 && room.walls[w].Distance(image.position) < 0 &&
                                   room.walls[last].Distance(image.position) < 0;
                    for (int j = 0; j < order; ++j) {
                        const Wall& wall = room.walls[image.walls[j]];
                        image.wallProduct *= std::pow(10.f, wall.gainDb[2] / 20.f);
                        const Biquad c = ThreeBand(s_->fs, wall.gainDb[0], wall.gainDb[1],
                                                   wall.gainDb[2], 500.0, 5000.0);
                        // Ramps from pass-through in the image's first rendered block, unlike the
                        // scattering filter below, which is set at once.
                        for (int e = 0; e < 2; ++e) image.wallFilter[j][e].Retarget(c);
                    }
                    const PoleZero sc = HighPass1(0.1f, 3000.f, s_->fs);
                    // A first-order filter stored as a biquad: b2 and a2 are 0, and the pole
                    // coefficient goes into a1.
                    for (int e = 0; e < 2; ++e) image.scattering[e].Set({sc.b0, sc.b1, 0.f, sc.a1, 0.f});
                    next.push_back(image);
                }
            }
            images_.insert(images_.end(), next.begin(), next.end());
            parents = std::move(next);
        }
    }

    void UpdateGeometry(float size, float offAxis) {
        const float fs = s_->fs;
        // The part shared by direct source and images. The distance is held at 0.1 m or more,
        // which bounds the gain and the delay, while the angle uses the true vector. Each channel
        // gets the same radiation target but keeps its own filter state.
        auto common = [&](Vec position, Vec facing, float* distance, float* gain, float* propagation,
                          BiquadFilter* radiation, int channels) {
            const Vec toListener = Sub(s_->listener, position);
            *distance = std::max(Length(toListener), 0.1f);
            const Biquad c = Radiation(fs, AngleDegrees(facing, toListener), size, offAxis);
            for (int ch = 0; ch < channels; ++ch) radiation[ch].Retarget(c);
            *gain = DistanceGain(*distance);
            *propagation = fs * *distance / kSpeedOfSound;
        };
        common(direct_.position, direct_.facing, &direct_.distance, &direct_.distanceGain,
               &direct_.propagation, direct_.radiation, 4);
        for (ImageSource& image : images_) {
            float g;
            common(image.position, image.facing, &image.distance, &g, &image.propagation,
                   image.radiation, 2);
            // Every reflection flips the sign, so orders 1 and 3 are negative and order 2 is
            // positive. The ranking uses g without the sign; otherwise odd orders would always
            // sort last.
            image.distanceGain = (image.order % 2 == 1 ? -1.f : 1.f) * g;  // input gain 0 dB
            image.ranking = image.wallProduct * g;
        }
        // Loudest first. The stable sort keeps images of equal ranking in the order of their
        // generation, so the choice of active ones is reproducible.
        std::stable_sort(images_.begin(), images_.end(),
                         [](const ImageSource& a, const ImageSource& b) { return a.ranking > b.ranking; });
        for (size_t i = 0; i < images_.size(); ++i) {
            ImageSource& image = images_[i];
            // The first `reflections` images are rendered. One that is newly chosen fades in, and
            // one that drops out stays active for a final block to fade out.
            if (static_cast<int>(i) < s_->reflections) {
                image.activating = !image.active;
                image.deactivating = false;
                image.active = true;
            } else {
                image.activating = false;
                if (image.active) image.deactivating = true;
            }
        }
    }

    void HeadModel() {
        const float fs = s_->fs;
        const Vec v = Sub(direct_.position, s_->listener);
        float w[kShCount];
        HarmonicsOf(v, w);
        PoleZero shadow[2];
        Blockhead(w, s_->head, fs, direct_.itd, shadow);
        for (int e = 0; e < 2; ++e) {
            direct_.headShadow[e].Retarget(shadow[e]);
            // The scale comes to (850 + 150) * 0.001 = 1, and the floor of 2e-5 s is about one
            // sample at 48 kHz.
            direct_.shoulderDelay[e] =
                    std::max(Fit(w, tables::kTorso[e]) * (850.f + 300.f * 0.5f) * 0.001f, 2e-5f) * fs;
            direct_.shoulderGain[e] = std::min(Fit(w, tables::kTorso[2 + e]), 1.f);
        }
        float pinnaWeights[2][kShCount];
        // By default both ears use the direction from the head's centre; the near-field branch
        // replaces it with each ear's own direction.
        for (int e = 0; e < 2; ++e) std::copy(w, w + kShCount, pinnaWeights[e]);
        if (s_->nearField) {
            const float d = direct_.distance;
            for (int e = 0; e < 2; ++e) {
                const Vec ear{e == 0 ? -0.075f : 0.075f, 0.f, 0.f};
                // From 1 m on the near-field filter becomes neutral instead of being skipped: its
                // gain is 0 dB, so RenderDirect() can keep running it and a source that moves
                // closer ramps from there.
                if (d >= 1.f) {
                    direct_.earGain[e] = 1.f;
                    direct_.nearField[e].Retarget(NearFieldPeak(fs, 998.59375, 0.7071256, 0.0));
                    continue;
                }
                // Source at the same distance from the head centre, seen from the ear.
                const float scale = d / Length(v);
                const Vec source{v.x * scale, v.y * scale, v.z * scale};
                // Close sources look different from each ear. Straight ahead at 0.5 m, the left
                // ear at x = -0.075 sees the source at (0.075, 0.5, 0), about 8.5 degrees to its
                // right. This vector gives both the table angle and the pinna weights.
                const Vec fromEar = Sub(source, ear);
                const float row = GridPosition(tables::kNearFieldDistances,
                                               tables::kNearFieldDistanceCount, d);
                const float column = GridPosition(tables::kNearFieldAngles, tables::kNearFieldAngleCount,
                                                  AngleDegrees(ear, fromEar));
                const float low = Bilinear(tables::kNearFieldLowGainDb, row, column);
                const float q = Bilinear(tables::kNearFieldQ, row, column);
                const float high = Bilinear(tables::kNearFieldHighGainDb, row, column);
                const float f = Bilinear(tables::kNearFieldFrequency, row, column);
                direct_.earGain[e] = std::pow(10.f, low / 20.f);
                direct_.nearField[e].Retarget(NearFieldPeak(fs, f, q, high));
                HarmonicsOf(fromEar, pinnaWeights[e]);
            }
        }
        const double beta = 16.0 - 15.0 * 1.0;  // pinna beta 1
        // With beta at 1 the two offsets come to about -1341 Hz and -2724 Hz, and each is added to
        // its notch's fitted frequency.
        const float offset1 = static_cast<float>(-5.1265645 * beta * beta + 221.34659 * beta - 1556.8135);
        const float offset2 = static_cast<float>(-9.857924 * beta * beta + 442.87866 * beta - 3157.4783);
        for (int e = 0; e < 2; ++e) {
            const float* pw = pinnaWeights[e];
            // In the notch tables rows 0 and 1 hold the frequency, 2 and 3 the gain and 4 and 5
            // the Q, for left and right. The fitted gains are limited by sign: notches and shadow
            // can only cut, the resonance can only boost.
            direct_.notch1[e].Retarget(Peaking(fs, Fit(pw, tables::kPinnaNotch1[e]) + offset1,
                                               Fit(pw, tables::kPinnaNotch1[4 + e]),
                                               std::min(Fit(pw, tables::kPinnaNotch1[2 + e]), 0.f)));
            direct_.notch2[e].Retarget(Peaking(fs, Fit(pw, tables::kPinnaNotch2[e]) + offset2,
                                               Fit(pw, tables::kPinnaNotch2[4 + e]),
                                               std::min(Fit(pw, tables::kPinnaNotch2[2 + e]), 0.f)));
            direct_.resonance[e].Retarget(
                    Peaking(fs, 5000.0, 0.71428573, std::max(Fit(pw, tables::kPinnaResonance[e]), 0.f)));
            const FirstOrder shelf =
                    HighShelf1(fs, 5500.0, std::min(Fit(pw, tables::kPinnaShadow[e]), 0.f));  // shadow scaling 1
            direct_.pinnaShadow[e].Retarget({static_cast<float>(shelf.b0), static_cast<float>(shelf.b1),
                                             static_cast<float>(shelf.a1)});
        }
        // Images get only delay and head shadow, without torso, pinna or near-field terms. w and
        // shadow are reused here, which is possible because the direct source no longer needs
        // them.
        for (ImageSource& image : images_) {
            if (!image.active) continue;
            HarmonicsOf(Sub(image.position, s_->listener), w);
            Blockhead(w, s_->head, fs, image.itd, shadow);
            for (int e = 0; e < 2; ++e) image.headShadow[e].Retarget(shadow[e]);
        }
    }

    void Ramp(float start, float end, int n) {
        // Entry i is start + i * step, so `end` itself is first reached by the next block, which
        // begins there. The buffer is shared, so its contents must be used before the next call.
        const float step = (end - start) / static_cast<float>(n);
        for (int i = 0; i < n; ++i) ramp_[i] = start + static_cast<float>(i) * step;
    }

    void RenderDirect(float* const out[2], int n) {
        DirectSource& d = direct_;
        float* x = ear_.data();
        float* sh = shoulder_.data();
        for (int e = 0; e < 2; ++e) {
            // Ramps the product of ear gain and distance gain. previousDistanceGain is needed
            // again for the shoulder and for the second ear, so it is updated only after the loop.
            Ramp(d.previousEarGain[e] * d.previousDistanceGain, d.earGain[e] * d.distanceGain, n);
            d.previousEarGain[e] = d.earGain[e];
            const float target = d.propagation - 1.f + d.itd[e];
            delay_.Read(x, n, d.previousDelay[e], target);
            d.previousDelay[e] = target;
            d.radiation[e].Run(x, n);
            for (int i = 0; i < n; ++i) x[i] *= ramp_[i];
            d.pinnaShadow[e].Run(x, n);
            d.notch1[e].Run(x, n);
            d.notch2[e].Run(x, n);
            d.resonance[e].Run(x, n);
            if (s_->nearField) d.nearField[e].Run(x, n);
            d.headShadow[e].Run(x, n);

            // The shoulder echo reads the same delay line later than the ear path, by the torso
            // delay, and has its own radiation filters because it is a separate signal with its
            // own state.
            const float shoulderTarget = target + d.shoulderDelay[e];
            delay_.Read(sh, n, d.previousShoulderDelay[e], shoulderTarget);
            d.previousShoulderDelay[e] = shoulderTarget;
            d.radiation[2 + e].Run(sh, n);
            shoulderBand_[e].Run(sh, n);
            shoulderShadow_[e].Run(sh, n);
            Ramp(d.previousShoulderGain[e] * d.previousDistanceGain, d.shoulderGain[e] * d.distanceGain,
                 n);
            d.previousShoulderGain[e] = d.shoulderGain[e];
            for (int i = 0; i < n; ++i) x[i] += sh[i] * ramp_[i];
            for (int i = 0; i < n; ++i) out[e][i] += x[i];
        }
        d.previousDistanceGain = d.distanceGain;
    }

    void RenderImage(ImageSource& s, float* const out[2], int n) {
        float* x = ear_.data();
        float* sc = scattered_.data();
        for (int e = 0; e < 2; ++e) {
            // The first case fades in from silence, the second fades out to it and the third
            // follows a change of distance. The ramp is the same for both ears.
            if (s.activating) {
                Ramp(0.f, s.distanceGain, n);
            } else if (s.deactivating) {
                Ramp(s.previousDistanceGain, 0.f, n);
            } else {
                Ramp(s.previousDistanceGain, s.distanceGain, n);
            }
            const float target = s.propagation - 1.f + s.itd[e];
            delay_.Read(x, n, s.previousDelay[e], target);
            s.previousDelay[e] = target;
            s.radiation[e].Run(x, n);
            for (int j = 0; j < s.order; ++j) s.wallFilter[j][e].Run(x, n);
            std::copy(x, x + n, sc);
            s.scattering[e].Run(sc, n);
            // Subtracting the scattered high band leaves the lows unchanged and, with amount 0.1,
            // reduces the top of the band to 0.9.
            for (int i = 0; i < n; ++i) x[i] = (x[i] - sc[i]) * ramp_[i];
            s.headShadow[e].Run(x, n);
            for (int i = 0; i < n; ++i) out[e][i] += x[i];
        }
        s.previousDistanceGain = s.distanceGain;
        // Cleared only after both ears have used the fade, and before Render() updates its idle
        // images.
        if (s.deactivating) s.active = false;
        s.activating = s.deactivating = false;
    }

    const Settings* s_ = nullptr;
    SincReader delay_;
    DirectSource direct_;
    std::vector<ImageSource> images_;
    BiquadFilter shoulderBand_[2];
    PoleZeroFilter shoulderShadow_[2];
    std::vector<float> ear_, shoulder_, scattered_, ramp_;
};

// ---- Late field ----------------------------------------------------------------------------

int NearestPrime(double x) {
    auto prime = [](int v) {
        if (v < 2) return false;
        for (int d = 2; d * d <= v; ++d) {
            if (v % d == 0) return false;
        }
        return true;
    };
    if (x <= 2) return 2;
    if (x >= 19997) return 19997;
    // Searches outwards in both directions and takes the nearer prime, the lower one on a tie: 9
    // lies between 7 and 11 and gives 7. The limits above keep both searches inside 2 to 19997,
    // and both of those are prime.
    int below = static_cast<int>(std::floor(x)), above = static_cast<int>(std::ceil(x));
    while (!prime(below)) --below;
    while (!prime(above)) ++above;
    return (x - below <= above - x) ? below : above;
}

class LateField {
  public:
    static constexpr int kLines = 16;

    void Init(const Settings& s, const Room& room) {
        const double fs = s.fs;
        // Line lengths spread around the mean free path and the decay time.
        const double e = fs * (4.0 / 343.0) * room.volume / room.surface;
        // The slowest of the three bands decides the spread of the line lengths.
        const double longest = std::max({room.rt60[0], room.rt60[1], room.rt60[2]});
        const double m = fs * 0.15 * longest / kLines;
        double o = 3 * std::max(e, m);
        const double q = 0.5 * std::min(e, m);
        const double t = o + q;
        o -= q;
        const double u = -60.0 - 20.0 * std::log10(kInputGain);
        for (int i = 0; i < kLines; ++i) {
            // tanh spaces the sixteen lengths symmetrically around t / 2, denser toward both ends.
            // For the default room at 48 kHz, e is about 458 and m is 225, so t is about 1486 and
            // o about 1261. The lengths then run from 127 through 743 at i = 8 to 1361. Primes
            // have no common factor, so the echoes of different lines seldom coincide.
            const int length = NearestPrime(0.5 * (t + o * std::tanh((i - kLines / 2) * (1.5 * kPi) / kLines)));
            lines_[i].buffer.assign(static_cast<size_t>(length), 0.f);
            lines_[i].pos = 0;
            // Loss of one pass through the line in dB times seconds; dividing by a band's decay
            // time gives that band's loss. u is -54, so a line of 743 samples at 48 kHz loses
            // about 1.67 dB per pass for 0.5 s and 4.18 dB for 0.2 s. Because the loss is
            // proportional to the length, all lines decay at the same rate.
            const double w = (u < 0 ? u : -6.0) * length / fs;
            lines_[i].filter.Set(ThreeBand(fs, w / room.rt60[0], w / room.rt60[1], w / room.rt60[2],
                                           500.0, 5000.0));
            diffusers_[i].Init(kDiffuserDelays[i]);
        }
        const float meanFreePath = 4.f * room.volume / room.surface;
        // Delays the late field by the time sound needs for the mean free path: 4 * 162 / 198 is
        // about 3.27 m, or 457 samples at 48 kHz.
        preDelay_.Init(static_cast<int>(std::floor(s.fs * meanFreePath / kSpeedOfSound)));
        const float G = std::clamp(2.f / meanFreePath, 0.25118864f, 1.f) * 1.9952624f;
        // A low-pass with a double pole at 1/3, a zero at half the sample rate and a gain of G / 2
        // at 0 Hz.
        input_.Set({G / 9.f, G / 9.f, 0.f, -2.f / 3.f, 1.f / 9.f});
        const float g = static_cast<float>(kPi * 60.0 / s.fs);
        // First-order high-pass near 60 Hz; its zero at 0 Hz keeps a constant offset out of the
        // feedback loop.
        highPass_.Set({1.f / (1.f + g), -1.f / (1.f + g), (g - 1.f) / (g + 1.f)});
        scatter_.Set(HighPass1(1.f, 2000.f, s.fs));  // diffusion 1
        const int nested[3] = {563, 353, 157};
        for (int k = 0; k < 3; ++k) nested_[k].Init(nested[k]);
        // The scene starts at its -12 dB late-field gain, without a ramp.
        gain_ = previousGain_ = std::pow(10.f, -12.f / 20.f);
        // Head directions of the lines at full envelopment, 48 kHz table.
        const float directions[kLines] = {-8.256f, 23.785f,  -10.746f, 28.241f, -19.002f, 47.037f,
                                          -29.786f, 48.172f, -42.527f, 58.174f, -75.977f, 61.431f,
                                          -78.776f, 79.396f, -79.428f, 82.671f};
        int rounded[kLines][2];
        int smallest = 1 << 30, largest = 1;
        for (int i = 0; i < kLines; ++i) {
            const double a = directions[i] * kPi / 180.0;  // clockwise from ahead
            float w[kShCount];
            // Converts a clockwise angle from ahead to a counter-clockwise one from +x: -8.256
            // degrees becomes 98.256. Angles above 90 would go through the second branch, so the
            // result stays non-negative.
            Harmonics(a <= kPi / 2 ? kPi / 2 - a : 2.5 * kPi - a, 0.0, w);
            float delays[2];
            PoleZero shadow[2];
            Blockhead(w, s.lateHead, s.fs, delays, shadow);
            for (int ear = 0; ear < 2; ++ear) {
                rounded[i][ear] = static_cast<int>(std::lround(delays[ear]));
                smallest = std::min(smallest, rounded[i][ear]);
                headShadow_[i][ear].Set(shadow[ear]);
            }
        }
        for (int i = 0; i < kLines; ++i) {
            for (int ear = 0; ear < 2; ++ear) {
                // Only delay differences matter, so all delays are shifted until the smallest is
                // 1. Each must be at least 1, because Render() reads the history before it writes
                // the current sample.
                earDelay_[i][ear] = rounded[i][ear] - smallest + 1;
                largest = std::max(largest, earDelay_[i][ear]);
            }
        }
        // A history as long as the largest delay is enough: that delay reads the very slot which
        // is overwritten next.
        for (auto& history : history_) history.assign(static_cast<size_t>(largest), 0.f);
        historyPos_ = 0;
        work_.assign(s.block, 0.f);
    }

    void Render(const float* send, float* left, float* right, int n) {
        // Ramps the input gain across the block. With an unchanged gain the constant is used
        // directly, which avoids rounding from the interpolation.
        const float target = kInputGain * gain_, start = kInputGain * previousGain_;
        const float step = (target - start) / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            work_[i] = send[i] * (start == target ? target : start + static_cast<float>(i) * step);
        }
        previousGain_ = gain_;
        for (int i = 0; i < n; ++i) {
            float x = highPass_.Step(input_.Step(preDelay_.Process(work_[i])));
            // Diffusion: scattered copy through the nested all-pass, added back.
            float y = scatter_.Step(x);
            float tap[3], t[3];
            // The three all-passes are nested: each stage's delay is fed by the output of the next
            // inner stage, and the innermost by y. A stage's new input therefore exists only after
            // the inner ones are computed, which is why all taps are read first and all pushes
            // follow the loop.
            for (int k = 0; k < 3; ++k) {
                tap[k] = nested_[k].Peek();
                y = y - kNestedGains[k] * tap[k];
                t[k] = kNestedGains[k] * y + tap[k];
            }
            nested_[2].Push(y);
            nested_[0].Push(t[1]);
            nested_[1].Push(t[2]);
            x = t[0] + x;

            float out[kLines], mixed[kLines];
            // All line outputs are taken before any line is written, since every mixed value needs
            // all sixteen of them.
            for (int k = 0; k < kLines; ++k) out[k] = lines_[k].filter.Step(lines_[k].buffer[lines_[k].pos]);
            for (int j = 0; j < kLines; ++j) {
                float sum = 0.f;
                // A 16 by 16 Hadamard matrix, with the sign given by the parity of the bits that j
                // and k share: 3 and 1 share one bit and give -0.25, 3 and 3 share two and give
                // +0.25. The factor 1/4 makes the matrix orthogonal, so mixing keeps the energy
                // and the decay is set by the line filters.
                for (int k = 0; k < kLines; ++k) sum += (__builtin_popcount(j & k) % 2 ? -0.25f : 0.25f) * out[k];
                mixed[j] = sum;
            }
            for (int j = 0; j < kLines; ++j) {
                const float v = diffusers_[j].Process(mixed[j]);
                const int size = static_cast<int>(history_[j].size());
                for (int ear = 0; ear < 2; ++ear) {
                    // With a history of 20, a position of 3 and a delay of 5, `at` is -2 and wraps
                    // to 18. No delay exceeds the history's size, so adding it once is enough.
                    int at = historyPos_ - earDelay_[j][ear];
                    if (at < 0) at += size;
                    const float delayed = history_[j][at];
                    (ear == 0 ? left : right)[i] += headShadow_[j][ear].Step(delayed);
                }
                history_[j][historyPos_] = v;
                Line& line = lines_[j];
                // Closes the loop: the mixed and diffused outputs go back in together with the new
                // input, and come out again after the line's length.
                line.buffer[line.pos] = v + x;
                if (++line.pos == static_cast<int>(line.buffer.size())) line.pos = 0;
            }
            // One position serves all sixteen histories, because they have the same length.
            if (++historyPos_ == static_cast<int>(history_[0].size())) historyPos_ = 0;
        }
    }

  private:
    static constexpr float kInputGain = 0.5011872f;
    static constexpr float kNestedGains[3] = {0.5f, 0.5f, 0.25f};
    // Sixteen different primes, so the diffusers' echoes do not line up.
    static constexpr int kDiffuserDelays[kLines] = {31, 37, 41, 43, 47, 53, 59, 61,
                                                    67, 71, 73, 79, 83, 89, 97, 101};

    struct Line {
        // The buffer's length is the line's delay; its filter holds the loss per pass.
        std::vector<float> buffer;
        int pos = 0;
        BiquadFilter filter;
    };
    // Schroeder all-pass, gain 0.3.
    struct Diffuser {
        std::vector<float> w;
        int pos = 0;
        void Init(int n) { w.assign(static_cast<size_t>(n), 0.f); }
        float Process(float x) {
            // The old value is needed for both the new state and the output, so it is read before
            // the slot is overwritten.
            const float old = w[pos];
            const float now = x - 0.3f * old;
            w[pos] = now;
            if (++pos == static_cast<int>(w.size())) pos = 0;
            return 0.3f * now + old;
        }
    };
    // Splits a delay into reading and writing, because in the nested all-pass the value to write
    // depends on what was read. One Peek() and one Push() make one sample step.
    struct Stage {
        IntDelay d;
        void Init(int n) { d.Init(n); }
        float Peek() const { return d.ring[d.pos]; }
        void Push(float x) {
            d.ring[d.pos] = x;
            if (++d.pos == static_cast<int>(d.ring.size())) d.pos = 0;
        }
    };

    Line lines_[kLines];
    Diffuser diffusers_[kLines];
    IntDelay preDelay_;
    BiquadFilter input_;
    PoleZeroFilter highPass_, scatter_;
    Stage nested_[3];
    float gain_ = 1.f, previousGain_ = 1.f;
    int earDelay_[kLines][2] = {};
    PoleZeroFilter headShadow_[kLines][2];
    std::vector<float> history_[kLines];
    int historyPos_ = 0;
    std::vector<float> work_;
};

// ---- Equaliser and limiter ---------------------------------------------------------------

class PostProcessor {
  public:
    void Init(float fs, int block) {
        const sonm::BinauralPreset5p1 preset = sonm::GetDefaultPreset5p1();
        for (int b = 0; b < 10; ++b) {
            // A disabled band still gets its coefficients, but Process() skips it.
            enabled_[b] = preset.bandEnabled[b] != 0;
            const Biquad c =
                    b == 0   ? Shelf(false, fs, preset.bandFrequency[b], preset.bandQ[b], preset.bandGain[b])
                    : b == 9 ? Shelf(true, fs, preset.bandFrequency[b], preset.bandQ[b], preset.bandGain[b])
                             : Peaking(fs, preset.bandFrequency[b], preset.bandQ[b], preset.bandGain[b]);
            // The first block ramps from a flat response to the preset, because a new filter
            // passes the signal unchanged.
            for (int ch = 0; ch < 2; ++ch) bands_[b][ch].Retarget(c);
        }
        gain_ = std::pow(10.f, 3.f / 20.f);
        // Release with a time constant of 1 ms: at 48 kHz about 2.06 % of the remaining difference
        // per sample.
        release_ = static_cast<float>(1.0 - std::exp(-1000.0 / (1.0 * fs)));
        envelope_ = kThreshold;
        peak_ = 0.f;
        peakAt_ = -1;
        for (auto& h : history_) std::fill(std::begin(h), std::end(h), 0.f);
        signal_[0].assign(block + kLookAhead, 0.f);
        signal_[1].assign(block + kLookAhead, 0.f);
    }

    void Process(float* left, float* right, int n) {
        float* io[2] = {left, right};
        for (int ch = 0; ch < 2; ++ch) {
            for (int b = 0; b < 10; ++b) {
                if (enabled_[b]) bands_[b][ch].Run(io[ch], n);
            }
            // The limiter looks 80 samples ahead: history, then this block.
            float* s = signal_[ch].data();
            std::copy(std::begin(history_[ch]), std::end(history_[ch]), s);
            for (int i = 0; i < n; ++i) s[kLookAhead + i] = io[ch][i] * gain_;
            // Saves the last 80 samples for the next block. The copy is taken from the joined
            // buffer, so it is also right for blocks shorter than 80, where part of the old
            // history has to be kept. It must follow the loop that appends the new samples.
            std::copy(s + n, s + n + kLookAhead, history_[ch]);
        }
        // The louder channel counts, and one gain is applied to both, so limiting does not shift
        // the stereo image.
        auto magnitude = [&](int j) {
            return std::max(std::fabs(signal_[0][j]), std::fabs(signal_[1][j]));
        };
        for (int i = 0; i < n; ++i) {
            // Tracks the maximum of the 80 samples from i on. The whole window is scanned again
            // only when the known peak has left it; otherwise just the sample that enters is
            // compared. On equal values the later one is kept, which puts off the next scan.
            if (peakAt_ < i) {
                peak_ = 0.f;
                for (int j = i; j < i + kLookAhead; ++j) {
                    if (magnitude(j) >= peak_) {
                        peak_ = magnitude(j);
                        peakAt_ = j;
                    }
                }
            } else if (magnitude(i + kLookAhead - 1) >= peak_) {
                peak_ = magnitude(i + kLookAhead - 1);
                peakAt_ = i + kLookAhead - 1;
            }
            if (peak_ <= envelope_) {
                envelope_ += release_ * (peak_ - envelope_);
            } else if (peak_ - envelope_ >= 0.01f) {
                // Closes 11.75 % of the gap per sample, so a rise has practically finished when
                // the peak reaches the output. A step from 0.98 to 1.96 comes within 0.01 after
                // about 37 samples, and the last branch then jumps to the peak.
                envelope_ += kAttack * (peak_ - envelope_);
            } else {
                envelope_ = peak_;
            }
            // The factor 0.999 keeps a limited peak just under the threshold: an envelope of 1.96
            // gives a gain of about 0.4995, and a peak of 1.96 comes out near 0.979.
            const float g = envelope_ > kThreshold ? kThreshold * 0.999f / envelope_ : 1.f;
            // Reads index i of the joined buffer, which is 80 samples older than the matching
            // input, so the whole output is delayed by 80 samples.
            left[i] = signal_[0][i] * g;
            right[i] = signal_[1][i] * g;
        }
        // Moves the peak's index into the next block's buffer, where sample n + k lies at k: with
        // n 480, 500 becomes 20. A negative result forces a new scan.
        peakAt_ -= n;
    }

  private:
    static constexpr int kLookAhead = 80;
    static constexpr float kThreshold = 0.98f;
    static constexpr float kAttack = 0.1175031f;

    BiquadFilter bands_[10][2];
    bool enabled_[10] = {};
    float gain_ = 1.f, release_ = 0.f, envelope_ = 0.f, peak_ = 0.f;
    int peakAt_ = -1;
    float history_[2][kLookAhead] = {};
    std::vector<float> signal_[2];
};

// ---- The whole processor ----------------------------------------------------------------------

class PlainReference : public Runner {
  public:
    PlainReference(int block, bool worstCase) {
        s_.fs = 48000.f;
        s_.block = block;
        s_.nearField = worstCase;
        s_.reflections = worstCase ? 10 : 4;
        // The room comes first: the listener's position, the image sources and the late field are
        // all derived from it.
        room_.Build();
        s_.listener = {room_.width / 2, room_.depth / 2, 1.06f};
        const sonm::BinauralPreset5p1 layout = sonm::GetDefaultPreset5p1();
        // The exponent gives 2 to the power -0.9966, about 0.501, which is -6 dB.
        inputGain_ = std::exp2(-6.f * 0.1660964f);
        for (int k = 0; k < kObjects; ++k) {
            // At 0.5 m the sources lie below the 1 m limit in HeadModel(), so the worst case takes
            // the near-field path for every direct source.
            const float range = worstCase ? 0.5f : layout.range[k];
            if (k == kLfeObject) {
                // Whole samples only: 0.5 m at 48 kHz is 69.97 and becomes 69. The gain falls as
                // 1/range beyond 1 m and is not raised nearer than that.
                lfeDelay_.Init(static_cast<int>(std::floor(range * s_.fs / kSpeedOfSound)));
                lfeGain_ = inputGain_ * (range > 1.f ? 1.f / range : 1.f);
                // The source with this index is never initialised, so Process() has to skip it in
                // the same way.
                continue;
            }
            sources_[k].Init(s_, room_, layout.azimuth[k], layout.elevation[k], range, layout.size[k],
                             layout.offaxis[k]);
            // The late-field send uses fixed values for angle, size and offAxis, not the layout's,
            // so it is the same for all objects.
            const Biquad send = Radiation(s_.fs, 90.f, 0.3f, 0.7f);
            sendRadiation_[k].Retarget(send);
        }
        late_.Init(s_, room_);
        post_.Init(s_.fs, block);
        noise_.resize(block);
        for (int i = 0; i < block; ++i) {
            // A tiny signal with alternating sign, added to each input channel: at most about
            // 1e-16 where RAND_MAX is 2147483647, and never below 1e-18. It helps keep the
            // recursive filters from decaying into subnormal floats during silence.
            const float v = std::max(static_cast<float>(rand()) * 4.656613e-26f, 1e-18f);
            noise_[i] = i % 2 == 0 ? -v : v;
        }
        x_.assign(block, 0.f);
        send_.assign(block, 0.f);
        left_.assign(block, 0.f);
        right_.assign(block, 0.f);
    }

    int Block() const override { return s_.block; }

    bool Process(const float* input, float* output) override {
        const int n = s_.block;
        // The mix buffers are cleared first because the sources, the LFE path and the late field
        // all add to them.
        std::fill(left_.begin(), left_.end(), 0.f);
        std::fill(right_.begin(), right_.end(), 0.f);
        std::fill(send_.begin(), send_.end(), 0.f);
        for (int k = 0; k < kObjects; ++k) {
            float* x = x_.data();
            // Takes one channel out of the interleaved input: frame 2 of channel 3 is input[15].
            for (int i = 0; i < n; ++i) x[i] = input[i * kObjects + k] + noise_[i];
            if (k == kLfeObject) {
                for (int i = 0; i < n; ++i) {
                    const float y = lfeDelay_.Process(x[i] * lfeGain_);
                    left_[i] += y;
                    right_[i] += y;
                }
                continue;
            }
            for (int i = 0; i < n; ++i) x[i] *= inputGain_;
            sources_[k].Render(x, left_.data(), right_.data());
            // Overwrites x in place, so it has to follow Render(), which has copied the unfiltered
            // block into its delay line by then.
            sendRadiation_[k].Run(x, n);  // late-field input gain 0 dB
            for (int i = 0; i < n; ++i) send_[i] += x[i];
        }
        late_.Render(send_.data(), left_.data(), right_.data(), n);
        // Runs last and in place, so the equaliser and limiter act on the complete mix, late field
        // included.
        post_.Process(left_.data(), right_.data(), n);
        for (int i = 0; i < n; ++i) {
            output[2 * i] = left_[i];
            output[2 * i + 1] = right_[i];
        }
        return true;
    }

  private:
    Settings s_{};
    Room room_;
    SourceRenderer sources_[kObjects];
    BiquadFilter sendRadiation_[kObjects];
    IntDelay lfeDelay_;
    float inputGain_ = 1.f, lfeGain_ = 1.f;
    LateField late_;
    PostProcessor post_;
    std::vector<float> noise_, x_, send_, left_, right_;
};

}  // namespace

std::unique_ptr<Runner> MakeReferenceRunner(int block, bool worstCase) {
    return std::make_unique<PlainReference>(block, worstCase);
}

}  // namespace bench
