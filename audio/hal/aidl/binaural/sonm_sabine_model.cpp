// Turns the Sabine reverberation model into filter settings. From a room's volume, surface and
// per-band reverberation times it derives each wall's loss in dB, which is then designed into a
// three-band shelf and handed to that wall's filter as a target. The same room figures give the
// feedback delay network its line lengths and per-line decay filters. The scattering and input
// filters are closed-form designs that need no room object.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_sabine_model.h"

#include <android-base/logging.h>

#include <cmath>

#include "audio/hal/aidl/binaural/dsp_utils.h"

namespace sonm {

bool SonmSabineModel_UpdateRoomFilterGainsForAbsorptionDistribution(SonmRoom* room, int preset,
                                                                     const RoomSubbandT60& t60s,
                                                                     float intensity,
                                                                     float variation) {
    // The range tests are negated so that NaN fails them too.
    if (room == nullptr || preset < 0 || preset >= kAbsorptionPresetCount ||
        !(intensity >= 0.f && intensity <= 1.f) || !(variation >= 0.f && variation <= 1.f) ||
        !(room->surface > 0.f)) {
        return false;
    }
    // All three bands are worked out before any wall is written, so a refusal leaves the room as
    // it was.
    float base[3];
    for (int b = 0; b < 3; ++b) {
        // This is one minus the mean absorption, the share of energy a wall returns. For a 5 x 4 x
        // 3 m room (volume 60, surface 94) and 0.5 s, 9.66 / 47 is 0.206, leaving 0.794, or about
        // -1.0 dB. A zero time divides to infinity and is refused below.
        const double argument = 1.0 - 0.161 * room->volume / (room->surface * t60s[b]);
        // A reverberation time too short for the room has no Sabine gain.
        if (!(argument > 0.0) || !std::isfinite(argument)) {
            LOG(DEBUG) << __func__ << ": t60 " << t60s[b] << " too short for the room";
            return false;
        }
        base[b] = static_cast<float>(10.0 * std::log10(argument));
    }
    for (int w = 0; w < kWallCount; ++w) {
        // A reflective wall (1) gets no preset loss and an absorbent one (0) loses 11.88 dB at
        // full intensity. With a base of -1.0 dB, intensity 0.5 and no variation, an absorbent
        // wall ends at -6.94 dB.
        const float offset = 11.88f * intensity * (kAbsorptionDistribution[preset][w] - 1) +
                             variation * kWallVariationWeights[w];
        RoomSubbandGain gains;
        // The cap at 0 dB keeps a positive variation weight from making a wall amplify.
        for (int b = 0; b < 3; ++b) gains[b] = std::fmin(base[b] + offset, 0.f);
        room->walls[w].gains = gains;
    }
    room->absorptionPreset = preset;
    room->absorptionIntensity = intensity;
    room->absorptionVariation = variation;
    return true;
}

bool SonmSabineModel_updateWallFilterWithNewGains(const RoomSubbandGain& gains, float sampleRate,
                                                  ActiveBiquadFilterMultiChannel* filter) {
    if (filter == nullptr) return false;
    iirCoeffs coeffs;
    if (!TripleShelfFilter_DesignWithParameters(sampleRate, &coeffs, gains.low, gains.mid,
                                                gains.high, 500.f, 5000.f)) {
        return false;
    }
    ActiveBiquadFilterMultiChannel_setNewTargets(filter, coeffs);
    return true;
}

namespace {

// First-order high-pass: b1 = -b0 puts a zero at DC, and the gain at Nyquist equals g. At 48 kHz
// and 3000 Hz, h is 24000, b0 is 0.889 g and a1 is -0.778. For positive h the pole stays inside
// the unit circle.
OnePoleOneZeroCoeffs ScatteringCoeffs(float amount, float frequency, float sampleRate) {
    // Written negated so that a NaN frequency also becomes 100 Hz.
    if (!(frequency >= 100.f)) frequency = 100.f;
    if (frequency > 20000.f) frequency = 20000.f;
    const float h = static_cast<float>(static_cast<int>(sampleRate) / 2);
    const float g = amount > 0.001f ? amount : 0.001f;
    OnePoleOneZeroCoeffs c;
    c.b0 = g * h / (h + frequency);
    c.b1 = -c.b0;
    c.a1 = (frequency - h) / (frequency + h);
    return c;
}

}  // namespace

void SonmSabineModel_designScatteringFilter(float amount, float frequency, float sampleRate,
                                            OnePoleOneZeroCoeffs* out) {
    if (out != nullptr) *out = ScatteringCoeffs(amount, frequency, sampleRate);
}

void SonmSabineModel_designScatteringFilter(float amount, float frequency, float sampleRate,
                                            iirCoeffs* out) {
    if (out == nullptr) return;
    const OnePoleOneZeroCoeffs c = ScatteringCoeffs(amount, frequency, sampleRate);
    out->b0 = c.b0;
    out->b1 = c.b1;
    out->b2 = 0.f;
    out->a1 = c.a1;
    out->a2 = 0.f;
}

void SonmSabineModel_designInputFilter(float /*volume*/, float meanFreePath, float /*sampleRate*/,
                                       iirCoeffs* out) {
    if (out == nullptr) return;
    // Double pole at 1/3 and a zero at Nyquist: DC gain G/2, nothing at
    // Nyquist, whatever the room volume and rate.
    float level = meanFreePath > 0.f ? 2.f / meanFreePath : 1.f;
    // The level stays between -12 dB and 0 dB: paths up to 2 give 1, and paths beyond about 7.96
    // give the floor.
    if (level < 0.25118864f) level = 0.25118864f;
    if (level > 1.f) level = 1.f;
    const float G = level * 1.9952624f;
    out->b0 = G / 9.f;
    out->b1 = G / 9.f;
    out->b2 = 0.f;
    out->a1 = -2.f / 3.f;
    out->a2 = 1.f / 9.f;
}

bool SonmSabineModel_DesignFDNWithMetrics(const SonmRoom* room, const RoomSubbandT60& t60s,
                                          int lineCount, float sampleRate, float targetDb,
                                          iirCoeffs* outFilters, int* outLengths,
                                          memory::Allocator* /*allocator*/) {
    if (room == nullptr || outFilters == nullptr || outLengths == nullptr || lineCount <= 0 ||
        !(sampleRate > 0.f) || !(room->surface > 0.f)) {
        return false;
    }
    if (!(targetDb >= -60.f && targetDb <= 0.f)) return false;
    RoomSubbandT60 t = t60s;
    for (int b = 0; b < 3; ++b) {
        // Short or NaN times are raised to the room's minimum; the next test refuses a minimum
        // that is itself not positive, since the times divide below.
        if (!(t[b] >= room->minRT60)) t[b] = room->minRT60;
        if (!(t[b] > 0.f)) return false;
    }
    const double fs = sampleRate;
    const int N = lineCount;
    // The mean free path 4V/S as a travel time in samples at 343 m/s.
    const double e = fs * (4.0 / 343.0) * room->volume / room->surface;
    const double longest = std::fmax(t.low, std::fmax(t.mid, t.high));
    const double m = fs * 0.15 * longest / N;
    double o = 3.0 * std::fmax(e, m);
    const double q = 0.5 * std::fmin(e, m);
    const double total = o + q;
    o = o - q;
    for (int i = 0; i < N; ++i) {
        // The tanh spreads the lengths between q and three times the larger estimate, with line N
        // / 2 at the midpoint. For e = 357, m = 450 and eight lines, the raw lengths run from
        // about 189 through 764 to 1317.
        const double raw = 0.5 * (total + o * std::tanh((i - N / 2) * (3.0 * M_PI / 2.0) / N));
        outLengths[i] = dsp_findNearestPrimeNumber(static_cast<float>(raw));
    }
    double u = -60.0 - targetDb;
    // A target of -60 dB would leave the lines with no loss, so -6 dB is used instead.
    if (u >= 0.0) u = -6.0;
    for (int i = 0; i < N; ++i) {
        // Uses the final prime length, so each line loses level in proportion to its real delay.
        // With targetDb 0, 480 samples at 48 kHz and a 0.5 s time give -60 * 0.01 / 0.5 = -1.2 dB.
        const double w = u * outLengths[i] / fs;
        if (!TripleShelfFilter_DesignWithParameters(
                    sampleRate, &outFilters[i], static_cast<float>(w / t.low),
                    static_cast<float>(w / t.mid), static_cast<float>(w / t.high), 500.f, 5000.f)) {
            LOG(DEBUG) << __func__ << ": line " << i << " filter refused";
            return false;
        }
    }
    return true;
}

}  // namespace sonm
