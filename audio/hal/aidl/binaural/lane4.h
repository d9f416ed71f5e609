#pragma once

// Four-lane helpers shared by the renderer's batched paths: each lane runs
// exactly the arithmetic of the one-lane routines, so batching changes no
// sample. Internal to the library.

#include <cstring>

#include "audio/hal/aidl/binaural/filters.h"

namespace sonm {
namespace lanes {

typedef float Lane4 __attribute__((vector_size(16)));
constexpr int kLanes = 4;

inline Lane4 Load4(const float* p) {
    Lane4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store4(float* p, Lane4 v) {
    std::memcpy(p, &v, sizeof(v));
}

typedef int Mask4 __attribute__((vector_size(16)));

// Lanes i0..i3 of the eight lanes of x then y (GCC and clang spell it
// differently).
#if defined(__clang__)
#define SONM_SHUFFLE4(x, y, i0, i1, i2, i3) __builtin_shufflevector(x, y, i0, i1, i2, i3)
#else
#define SONM_SHUFFLE4(x, y, i0, i1, i2, i3) __builtin_shuffle(x, y, ::sonm::lanes::Mask4{i0, i1, i2, i3})
#endif

// Transposes four rows of four: row r of the result holds element r of each
// input, in input order.
inline void Transpose4(Lane4& a, Lane4& b, Lane4& c, Lane4& d) {
    const Lane4 t0 = SONM_SHUFFLE4(a, b, 0, 4, 1, 5);
    const Lane4 t1 = SONM_SHUFFLE4(a, b, 2, 6, 3, 7);
    const Lane4 t2 = SONM_SHUFFLE4(c, d, 0, 4, 1, 5);
    const Lane4 t3 = SONM_SHUFFLE4(c, d, 2, 6, 3, 7);
    a = SONM_SHUFFLE4(t0, t2, 0, 1, 4, 5);
    b = SONM_SHUFFLE4(t0, t2, 2, 3, 6, 7);
    c = SONM_SHUFFLE4(t1, t3, 0, 1, 4, 5);
    d = SONM_SHUFFLE4(t1, t3, 2, 3, 6, 7);
}

// A biquad section per lane, run on lane-interleaved samples. Coefficients
// follow the same per-sample ramp as the one-lane routine (current + t *
// step, step zero for a lane that does not ramp), so every lane gives the
// samples its own filter would.
struct LaneBiquad {
    BiquadLane lane[kLanes];
};

inline const iirCoeffs& IdentityBiquad() {
    static const iirCoeffs identity{1.f, 0.f, 0.f, 0.f, 0.f};
    return identity;
}

inline void RunLaneBiquad(LaneBiquad& section, float* x, int n) {
    Lane4 b0, b1, b2, a1, a2, d0, d1, d2, e1, e2, s1, s2;
    const float inv = 1.0f / static_cast<float>(n);
    for (int k = 0; k < kLanes; ++k) {
        const BiquadLane& l = section.lane[k];
        const iirCoeffs& c = *l.current;
        const bool ramp = l.newTarget != nullptr && *l.newTarget;
        const iirCoeffs& t = ramp ? *l.target : c;
        b0[k] = c.b0;
        b1[k] = c.b1;
        b2[k] = c.b2;
        a1[k] = c.a1;
        a2[k] = c.a2;
        d0[k] = ramp ? (t.b0 - c.b0) * inv : 0.f;
        d1[k] = ramp ? (t.b1 - c.b1) * inv : 0.f;
        d2[k] = ramp ? (t.b2 - c.b2) * inv : 0.f;
        e1[k] = ramp ? (t.a1 - c.a1) * inv : 0.f;
        e2[k] = ramp ? (t.a2 - c.a2) * inv : 0.f;
        s1[k] = l.state[0];
        s2[k] = l.state[1];
    }
    bool anyRamp = false;
    for (int k = 0; k < kLanes; ++k) {
        anyRamp = anyRamp || (section.lane[k].newTarget != nullptr && *section.lane[k].newTarget);
    }
    if (!anyRamp) {
        for (int i = 0; i < n; ++i) {
            const Lane4 in = Load4(x + kLanes * i);
            const Lane4 y = b0 * in + s1;
            s1 = b1 * in + s2 - a1 * y;
            s2 = b2 * in - a2 * y;
            Store4(x + kLanes * i, y);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float t = static_cast<float>(i);
            const Lane4 in = Load4(x + kLanes * i);
            const Lane4 y = (b0 + t * d0) * in + s1;
            s1 = (b1 + t * d1) * in + s2 - (a1 + t * e1) * y;
            s2 = (b2 + t * d2) * in - (a2 + t * e2) * y;
            Store4(x + kLanes * i, y);
        }
    }
    for (int k = 0; k < kLanes; ++k) {
        BiquadLane& l = section.lane[k];
        l.state[0] = s1[k];
        l.state[1] = s2[k];
        if (l.newTarget != nullptr && *l.newTarget) {
            *l.current = *l.target;
            *l.newTarget = false;
        }
    }
}

inline void RunLanePoleZero(PoleZeroLane (&lanes)[kLanes], float* x, int n) {
    Lane4 b0, b1, a1, d0, d1, e1, s;
    bool anyRamp = false;
    const float inv = 1.0f / static_cast<float>(n);
    for (int k = 0; k < kLanes; ++k) {
        const PoleZeroLane& l = lanes[k];
        const OnePoleOneZeroCoeffs& c = *l.current;
        const bool ramp = l.newTarget != nullptr && *l.newTarget;
        anyRamp = anyRamp || ramp;
        const OnePoleOneZeroCoeffs& t = ramp ? *l.target : c;
        b0[k] = c.b0;
        b1[k] = c.b1;
        a1[k] = c.a1;
        d0[k] = ramp ? (t.b0 - c.b0) * inv : 0.f;
        d1[k] = ramp ? (t.b1 - c.b1) * inv : 0.f;
        e1[k] = ramp ? (t.a1 - c.a1) * inv : 0.f;
        s[k] = *l.state;
    }
    if (!anyRamp) {
        for (int i = 0; i < n; ++i) {
            const Lane4 in = Load4(x + kLanes * i);
            const Lane4 y = b0 * in + s;
            s = b1 * in - a1 * y;
            Store4(x + kLanes * i, y);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float t = static_cast<float>(i);
            const Lane4 in = Load4(x + kLanes * i);
            const Lane4 y = (b0 + t * d0) * in + s;
            s = (b1 + t * d1) * in - (a1 + t * e1) * y;
            Store4(x + kLanes * i, y);
        }
    }
    for (int k = 0; k < kLanes; ++k) {
        PoleZeroLane& l = lanes[k];
        *l.state = s[k];
        if (l.newTarget != nullptr && *l.newTarget) {
            *l.current = *l.target;
            *l.newTarget = false;
        }
    }
}


}  // namespace lanes
}  // namespace sonm
