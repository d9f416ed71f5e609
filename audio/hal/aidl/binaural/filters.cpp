// Designs second- and first-order filter coefficients and runs them in place over float buffers. A
// design function fills a coefficient set, which a setter hands to a filter object; the active
// filters can glide to it over the next processed buffer, while the static ones switch at once.
// Steady filters can be fused, either as consecutive sections on one buffer or as matching
// sections on two ears, to save passes over the data. Lanes are pointer views into filter objects,
// so the stereo routines update the same state and ramp flags as the per-filter routines. Two
// delay-based all-pass filters complete the set.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/filters.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

namespace sonm {
namespace {

// One sample through a transposed direct form II section: returns the output
// and advances the section's two state values. Callers keep `c` and the state
// in locals so that the loop keeps them in registers.
inline float BiquadStep(const iirCoeffs& c, float x, float& s1, float& s2) {
    const float y = c.b0 * x + s1;
    // Takes the old s2, so it has to run before s2 is replaced on the next line. Both updates need
    // the finished output y.
    s1 = c.b1 * x + s2 - c.a1 * y;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

// Transposed direct form II with fixed coefficients.
inline void BiquadConstant(const iirCoeffs& coeffs, float* state, float* buffer, int n) {
    float s1 = state[0];
    float s2 = state[1];
    const iirCoeffs c = coeffs;
    for (int i = 0; i < n; ++i) buffer[i] = BiquadStep(c, buffer[i], s1, s2);
    // The state carries over to the next call, so a signal split into several buffers comes out
    // the same as in one piece.
    state[0] = s1;
    state[1] = s2;
}

// Coefficients move linearly from `current` to `target` across the buffer and
// end exactly on the target.
inline void BiquadRamped(iirCoeffs* current, const iirCoeffs& target, float* state, float* buffer,
                         int n) {
    // Avoids the division by zero below and keeps an empty buffer from jumping to the target
    // without a ramp.
    if (n <= 0) return;
    const float inv = 1.0f / static_cast<float>(n);
    const float db0 = (target.b0 - current->b0) * inv;
    const float db1 = (target.b1 - current->b1) * inv;
    const float db2 = (target.b2 - current->b2) * inv;
    const float da1 = (target.a1 - current->a1) * inv;
    const float da2 = (target.a2 - current->a2) * inv;
    float s1 = state[0];
    float s2 = state[1];
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i);
        // Sample i uses the start value plus i/n of the distance. For b0 going from 1 to 2 with n
        // = 4 the samples see 1, 1.25, 1.5 and 1.75; the full 2 applies from the next buffer on.
        const float b0 = current->b0 + t * db0;
        const float b1 = current->b1 + t * db1;
        const float b2 = current->b2 + t * db2;
        const float a1 = current->a1 + t * da1;
        const float a2 = current->a2 + t * da2;
        const float x = buffer[i];
        const float y = b0 * x + s1;
        s1 = b1 * x + s2 - a1 * y;
        s2 = b2 * x - a2 * y;
        buffer[i] = y;
    }
    // The start coefficients are read on each pass of the loop and may be replaced only now.
    // Copying the target, instead of adding a last step, makes later exact comparisons in
    // SameCoeffs succeed.
    state[0] = s1;
    state[1] = s2;
    *current = target;
}

// First-order counterpart of BiquadConstant with one state value: y[n] = b0 x[n] + b1 x[n-1] - a1
// y[n-1].
inline void PoleZeroConstant(const OnePoleOneZeroCoeffs& c, float* state, float* buffer, int n) {
    float s = *state;
    for (int i = 0; i < n; ++i) {
        const float x = buffer[i];
        const float y = c.b0 * x + s;
        s = c.b1 * x - c.a1 * y;
        buffer[i] = y;
    }
    *state = s;
}

// Exact float comparison is enough because a finished ramp copies its target bit for bit. A set
// containing NaN never compares equal, so it is treated as new.
inline bool SameCoeffs(const iirCoeffs& a, const iirCoeffs& b) {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// Amplitude convention: 20 dB is a factor of 10 and -20 dB is 0.1.
double DbToLinear20(double db) {
    return std::pow(10.0, db / 20.0);
}

// First-order shelf sections of the three-band design, in double.
struct FirstOrder {
    // Normalized so that a0 is 1. The sign convention matches PoleZeroConstant, where a1 is
    // subtracted.
    double b0, b1, a1;
};

// Bilinear transform of a first-order shelf with its corner pre-warped. The gain is 1 at DC and g
// at Nyquist. At a quarter of the sample rate kp equals 2 fs, which gives a1 = 0, b0 = (1 + g) / 2
// and b1 = (1 - g) / 2.
FirstOrder HighShelfSection(double fs, double frequency, double gainDb) {
    const double kp = 2.0 * fs * std::tan(M_PI * frequency / fs);
    const double g = DbToLinear20(gainDb);
    const double norm = kp + 2.0 * fs;
    return {(kp + 2.0 * fs * g) / norm, (kp - 2.0 * fs * g) / norm, (kp - 2.0 * fs) / norm};
}

// Mirror image of the high shelf: gain g at DC and 1 at Nyquist. The pole is the same for the same
// frequency, since the gain enters only the numerator.
FirstOrder LowShelfSection(double fs, double frequency, double gainDb) {
    const double kp = 2.0 * fs * std::tan(M_PI * frequency / fs);
    const double g = DbToLinear20(gainDb);
    const double norm = kp + 2.0 * fs;
    return {(kp * g + 2.0 * fs) / norm, (kp * g - 2.0 * fs) / norm, (kp - 2.0 * fs) / norm};
}

}  // namespace

// ---- Design -------------------------------------------------------------------

bool generateBiquadCoeffs(int type, float q, float frequency, float gainDb, float sampleRate,
                          iirCoeffs* out) {
    if (out == nullptr) return false;
    // The comparisons are negated so that NaN is refused too. The frequency must lie strictly
    // between 0 and Nyquist, which keeps sn above zero for the divisions below. *out is not
    // modified on this path.
    if (!(sampleRate > 0.f) || !(q > 0.f) || !(frequency > 0.f) ||
        !(frequency < sampleRate / 2.f) || !std::isfinite(gainDb)) {
        LOG(DEBUG) << __func__ << ": refused type=" << type << " q=" << q << " f=" << frequency
                   << " fs=" << sampleRate;
        return false;
    }
    const double fs = sampleRate;
    const double f = frequency;
    const double w0 = 2.0 * M_PI * f / fs;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    // Square root of the linear gain, because the peaking and shelf formulas apply it twice. At 12
    // dB, A is about 1.995 and the resulting gain A * A about 3.98.
    const double A = std::pow(10.0, gainDb / 40.0);
    double alpha = sn / (2.0 * q);
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    switch (type) {
        // Each formula is already divided by a0 = 1 + alpha, so a0 is 1 and is not stored. The
        // gain is 1 at DC and 0 at Nyquist. At a quarter of the sample rate with q = 0.5, alpha is
        // 1 and the set becomes 0.25, 0.5, 0.25, 0, 0.
        case kBiquadLowPass:
            b0 = b2 = (1 - cs) / 2 / (1 + alpha);
            b1 = (1 - cs) / (1 + alpha);
            a1 = -2 * cs / (1 + alpha);
            a2 = (1 - alpha) / (1 + alpha);
            break;
        // The low-pass mirrored: the numerator cancels at DC and the gain is 1 at Nyquist. The
        // denominator is the same.
        case kBiquadHighPass:
            b0 = b2 = (1 + cs) / 2 / (1 + alpha);
            b1 = -(1 + cs) / (1 + alpha);
            a1 = -2 * cs / (1 + alpha);
            a2 = (1 - alpha) / (1 + alpha);
            break;
        case kBiquadBandPass:
            // Here q is a bandwidth in octaves, so a larger q makes the band wider, opposite to
            // its effect in the low-pass. This replaces the alpha computed above.
            alpha = sn * std::sinh(std::log(2.0) / 2 * q * w0 / sn);
            // gainDb is only a switch in this type: exactly 0 selects a peak gain of 1, any other
            // value selects a peak gain of sn / (2 alpha), whatever its size.
            b0 = (gainDb == 0.f) ? alpha / (1 + alpha) : sn / 2 / (1 + alpha);
            b1 = 0;
            b2 = -b0;
            a1 = -2 * cs / (1 + alpha);
            a2 = (1 - alpha) / (1 + alpha);
            break;
        case kBiquadNotch:
            // Numerator and denominator agree at DC and at Nyquist, so both ends pass with gain 1
            // while the centre frequency is cancelled.
            b0 = b2 = 1 / (1 + alpha);
            b1 = a1 = -2 * cs / (1 + alpha);
            a2 = (1 - alpha) / (1 + alpha);
            break;
        case kBiquadPeaking:
        case kBiquadPeaking2: {
            // Both peaking types share this design. The gain is A * A at the centre and 1 at DC
            // and Nyquist. At 0 dB, A is 1 and numerator and denominator coincide, which passes
            // the signal through.
            const double d = 1 + alpha / A;
            b0 = (1 + alpha * A) / d;
            b1 = a1 = -2 * cs / d;
            b2 = (1 - alpha * A) / d;
            a2 = (1 - alpha / A) / d;
            break;
        }
        case kBiquadLowShelf:
        case kBiquadHighShelf: {
            // For shelves q is a slope. Up to q = 1 the radicand cannot be negative, since A + 1 /
            // A is at least 2. For q = 2 it turns negative once A + 1 / A exceeds 4, at roughly
            // 22.9 dB of boost or cut; the design is then refused and *out stays as it was.
            const double radicand = (A + 1 / A) * (1 / static_cast<double>(q) - 1) + 2;
            if (radicand < 0) return false;  // slope too steep for this gain
            const double beta = sn * std::sqrt(A) * std::sqrt(radicand);
            // The low shelf has gain A * A at DC and 1 at Nyquist. The other branch swaps the two
            // ends by flipping the sign of the cosine terms.
            if (type == kBiquadLowShelf) {
                const double a0 = (A + 1) + (A - 1) * cs + beta;
                b0 = A * ((A + 1) - (A - 1) * cs + beta) / a0;
                b1 = 2 * A * ((A - 1) - (A + 1) * cs) / a0;
                b2 = A * ((A + 1) - (A - 1) * cs - beta) / a0;
                a1 = -2 * ((A - 1) + (A + 1) * cs) / a0;
                a2 = ((A + 1) + (A - 1) * cs - beta) / a0;
            } else {
                const double a0 = (A + 1) - (A - 1) * cs + beta;
                b0 = A * ((A + 1) + (A - 1) * cs + beta) / a0;
                b1 = -2 * A * ((A - 1) + (A + 1) * cs) / a0;
                b2 = A * ((A + 1) + (A - 1) * cs - beta) / a0;
                a1 = 2 * ((A - 1) - (A + 1) * cs) / a0;
                a2 = ((A + 1) - (A - 1) * cs - beta) / a0;
            }
            break;
        }
        case kBiquadNearFieldPeak: {
            // Uses the tangent form instead of w0 and alpha. V is the full linear gain, not its
            // square root. The result has gain 1 at DC and 1 / V at Nyquist, and at 0 dB it passes
            // the signal through.
            const double K = std::tan(M_PI * f / fs);
            const double V = std::pow(10.0, gainDb / 20.0);
            const double sv = std::sqrt(V);
            const double k = K / q;
            const double norm = 1 / (k * sv + K * K + V);
            b0 = (1 + k + K * K) * norm;
            b1 = (2 * K * K - 2) * norm;
            b2 = (1 - k + K * K) * norm;
            // Equal to 1 / (norm * V), so both coefficient groups share one denominator, written
            // in two scalings.
            const double d = 1 + k / sv + K * K / V;
            a1 = (2 * K * K / V - 2) / d;
            a2 = (1 - k / sv + K * K / V) / d;
            break;
        }
        // An unknown type is the one refusal that overwrites *out, with a default-constructed set.
        default:
            *out = iirCoeffs{};
            return false;
    }
    // The arithmetic stays in double until here, because at low frequencies 1 - cs is tiny and
    // would lose most of its digits in float.
    out->b0 = static_cast<float>(b0);
    out->b1 = static_cast<float>(b1);
    out->b2 = static_cast<float>(b2);
    out->a1 = static_cast<float>(a1);
    out->a2 = static_cast<float>(a2);
    return true;
}

bool SonmIIR_stabilityCheck(const iirCoeffs& c) {
    // Poles of z^2 + a1 z + a2 on or inside the unit circle.
    if (!std::isfinite(c.a1) || !std::isfinite(c.a2)) return false;
    // Both conditions together describe the stability triangle. A double pole at 0.9 has a1 = -1.8
    // and a2 = 0.81 and passes, since 1.8 <= 1.81. The b coefficients do not affect stability and
    // are not examined.
    return std::fabs(c.a2) <= 1.0f && std::fabs(c.a1) <= 1.0f + c.a2;
}

// Analog angular frequency that the bilinear transform maps back onto the requested one, the same
// expression as kp in the shelf sections. 12000 Hz at a rate of 48000 gives 96000.
float SonmIIR_CalculatePreWarpedFrequency(float sampleRate, float frequency) {
    return static_cast<float>(2.0 * sampleRate * std::tan(M_PI * frequency / sampleRate));
}

bool TripleShelfFilter_DesignHighShelf(float sampleRate, OnePoleOneZeroCoeffs* out, float frequency,
                                       float gainDb) {
    // Unlike generateBiquadCoeffs this accepts exactly Nyquist: tan of the double nearest pi / 2
    // is huge but finite, and a1 comes out at about 1.
    if (out == nullptr || !(sampleRate > 0.f) || !(frequency > 0.f) ||
        !(frequency <= sampleRate / 2.f)) {
        return false;
    }
    const FirstOrder s = HighShelfSection(sampleRate, frequency, gainDb);
    if (!(std::fabs(s.a1) <= 1.0)) return false;
    out->b0 = static_cast<float>(s.b0);
    out->b1 = static_cast<float>(s.b1);
    out->a1 = static_cast<float>(s.a1);
    return true;
}

bool TripleShelfFilter_DesignWithParameters(float sampleRate, iirCoeffs* out, float lowGainDb,
                                            float midGainDb, float highGainDb, float lowCrossover,
                                            float highCrossover) {
    if (out == nullptr || !(sampleRate > 0.f)) return false;
    const float nyquist = sampleRate / 2.f;
    // Equal crossovers are accepted; only a low crossover above the high one is refused. NaN fails
    // the first two tests.
    if (!(lowCrossover > 0.f) || !(highCrossover > 0.f) || lowCrossover > highCrossover ||
        lowCrossover > nyquist || highCrossover > nyquist) {
        return false;
    }
    // Limits the step between neighbouring bands, not the gains themselves: 12 dB from low to mid
    // and 24 dB from mid to high. Gains of 6, -6 and 10 dB make steps of 12 and 16 and are
    // accepted.
    if (!(std::fabs(midGainDb - lowGainDb) <= 12.f) || !(std::fabs(highGainDb - midGainDb) <= 24.f)) {
        return false;
    }
    // Both shelves are designed relative to the mid band, whose gain is then applied to the whole.
    // For gains 3, -2 and 4 dB the shelves get +5 and +6 dB; with the common -2 dB, DC ends at 3
    // and Nyquist at 4.
    const FirstOrder low = LowShelfSection(sampleRate, lowCrossover, lowGainDb - midGainDb);
    const FirstOrder high = HighShelfSection(sampleRate, highCrossover, highGainDb - midGainDb);
    if (!(std::fabs(low.a1) <= 1.0) || !(std::fabs(high.a1) <= 1.0)) return false;
    const double g = DbToLinear20(midGainDb);
    iirCoeffs product;
    // Multiplies the two first-order sections into one biquad. The overall gain g goes into the
    // numerator only, so it cannot move the poles.
    product.b0 = static_cast<float>(g * low.b0 * high.b0);
    product.b1 = static_cast<float>(g * (high.b1 * low.b0 + high.b0 * low.b1));
    product.b2 = static_cast<float>(g * low.b1 * high.b1);
    product.a1 = static_cast<float>(low.a1 + high.a1);
    product.a2 = static_cast<float>(low.a1 * high.a1);
    // Tested on the rounded float values, because these are what the filter will run with. *out is
    // written only after this check.
    if (!SonmIIR_stabilityCheck(product)) return false;
    *out = product;
    return true;
}

// ---- ActiveBiquadFilterMono ---------------------------------------------------------

bool ActiveBiquadFilterMono_create(ActiveBiquadFilterMono** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    ActiveBiquadFilterMono* filter = memory::NewObject<ActiveBiquadFilterMono>(allocator);
    if (filter == nullptr) return false;
    // Remembered so that destroy releases the object through the allocator that made it, including
    // when the default one was substituted.
    filter->allocator = allocator;
    filter->current.b0 = filter->target.b0 = 1.0f;  // pass-through until designed
    *out = filter;
    return true;
}

void ActiveBiquadFilterMono_destroy(ActiveBiquadFilterMono* filter) {
    if (filter == nullptr) return;
    memory::DeleteObject(filter->allocator, filter);
}

void ActiveBiquadFilterMono_setNewTargets(ActiveBiquadFilterMono* filter, const iirCoeffs& coeffs) {
    // Stored before the early return, so target holds the last requested set even when no ramp is
    // needed.
    filter->target = coeffs;
    // Ramping to the coefficients already in use would change nothing.
    if (!filter->newTarget && SameCoeffs(filter->current, coeffs)) return;
    // The glide happens inside the next processBuffer call. Setting targets several times before
    // that call keeps only the last set, and the ramp still starts from the current coefficients.
    filter->newTarget = true;
}

// Jumps to the new set and cancels a pending ramp. The filter state is kept, so a large change
// during playback can be audible as a step; setNewTargets is the gradual way.
void ActiveBiquadFilterMono_setCoeffs(ActiveBiquadFilterMono* filter, const iirCoeffs& coeffs) {
    filter->target = coeffs;
    filter->current = coeffs;
    filter->newTarget = false;
}

void ActiveBiquadFilterMono_processBuffer(ActiveBiquadFilterMono* filter, float* buffer, int n) {
    if (n <= 0) return;
    // The ramp spans exactly this buffer, so the caller's block size sets its duration: 480
    // samples at 48 kHz make it 10 ms. An empty call returns above and leaves the ramp pending.
    if (filter->newTarget) {
        BiquadRamped(&filter->current, filter->target, filter->state, buffer, n);
        filter->newTarget = false;
    } else {
        BiquadConstant(filter->current, filter->state, buffer, n);
    }
}

// Silences the filter's memory only. Coefficients and a pending ramp survive.
void ActiveBiquadFilterMono_reset(ActiveBiquadFilterMono* filter) {
    filter->state[0] = filter->state[1] = 0.f;
}

// ---- ActiveBiquadFilterMultiChannel -------------------------------------------------

bool ActiveBiquadFilterMultiChannel_create(ActiveBiquadFilterMultiChannel** out, int maxChannels,
                                           memory::Allocator* allocator) {
    if (out == nullptr || maxChannels <= 0) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    ActiveBiquadFilterMultiChannel* filter =
            memory::NewObject<ActiveBiquadFilterMultiChannel>(allocator);
    if (filter == nullptr) return false;
    // Only b0 is set per channel below, so the states, flags and other coefficients depend on
    // calloc returning zeroed memory.
    filter->channels = static_cast<ActiveBiquadChannel*>(
            allocator->calloc(static_cast<size_t>(maxChannels), sizeof(ActiveBiquadChannel)));
    if (filter->channels == nullptr) {
        // The outer object is released when the channel array cannot be allocated, and *out is not
        // written.
        memory::DeleteObject(allocator, filter);
        return false;
    }
    filter->allocator = allocator;
    filter->maxChannels = maxChannels;
    filter->numChannels = maxChannels;
    filter->target.b0 = 1.0f;
    for (int ch = 0; ch < maxChannels; ++ch) filter->channels[ch].current.b0 = 1.0f;
    *out = filter;
    return true;
}

void ActiveBiquadFilterMultiChannel_destroy(ActiveBiquadFilterMultiChannel* filter) {
    if (filter == nullptr) return;
    // Saved first, because the pointer lives inside the object that is about to be deleted.
    memory::Allocator* allocator = filter->allocator;
    allocator->free(filter->channels);
    memory::DeleteObject(allocator, filter);
}

bool ActiveBiquadFilterMultiChannel_setNumChannels(ActiveBiquadFilterMultiChannel* filter,
                                                   int count) {
    if (count < 1 || count > filter->maxChannels) return false;
    filter->numChannels = count;
    // Channels that were inactive missed earlier calls to setNewTargets, which flags active
    // channels only. Marking each one makes it glide to the shared target; for a channel already
    // there the ramp changes nothing.
    for (int ch = 0; ch < count; ++ch) filter->channels[ch].newTarget = true;
    return true;
}

void ActiveBiquadFilterMultiChannel_setNewTargets(ActiveBiquadFilterMultiChannel* filter,
                                                  const iirCoeffs& coeffs) {
    // One target serves every channel, while each channel keeps its own current set, state and
    // flag. Channels may therefore be processed one after another and still each run a complete
    // ramp.
    filter->target = coeffs;
    for (int ch = 0; ch < filter->numChannels; ++ch) {
        ActiveBiquadChannel& channel = filter->channels[ch];
        if (!channel.newTarget && SameCoeffs(channel.current, coeffs)) continue;
        channel.newTarget = true;
    }
}

void ActiveBiquadFilterMultiChannel_setCoeffs(ActiveBiquadFilterMultiChannel* filter,
                                              const iirCoeffs& coeffs) {
    filter->target = coeffs;
    // Goes up to maxChannels, not numChannels, so channels activated later already hold these
    // coefficients.
    for (int ch = 0; ch < filter->maxChannels; ++ch) {
        filter->channels[ch].current = coeffs;
        filter->channels[ch].newTarget = false;
    }
}

void ActiveBiquadFilterMultiChannel_processBuffer(ActiveBiquadFilterMultiChannel* filter,
                                                  float* buffer, int n, int channel) {
    // A channel outside the active range is skipped silently and the buffer passes through
    // unchanged.
    if (channel < 0 || channel >= filter->numChannels || n <= 0) return;
    ActiveBiquadChannel& ch = filter->channels[channel];
    if (ch.newTarget) {
        BiquadRamped(&ch.current, filter->target, ch.state, buffer, n);
        // Clears this channel's flag only. The other channels still have their ramp ahead of them.
        ch.newTarget = false;
    } else {
        BiquadConstant(ch.current, ch.state, buffer, n);
    }
}

void ActiveBiquadFilterMultiChannel_reset(ActiveBiquadFilterMultiChannel* filter) {
    // Includes inactive channels, so none of them returns later with an old tail in its state.
    for (int ch = 0; ch < filter->maxChannels; ++ch) {
        filter->channels[ch].state[0] = filter->channels[ch].state[1] = 0.f;
    }
}

// ---- StaticBiquadFilter ---------------------------------------------------------------

bool StaticBiquadFilter_create(StaticBiquadFilter** out, int channels, memory::Allocator* allocator) {
    if (out == nullptr || channels <= 0) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    StaticBiquadFilter* filter = memory::NewObject<StaticBiquadFilter>(allocator);
    if (filter == nullptr) return false;
    // One pair of state values per channel, zeroed, while the coefficients are shared by the
    // channels.
    filter->state = static_cast<float(*)[2]>(
            allocator->calloc(static_cast<size_t>(channels), sizeof(float[2])));
    if (filter->state == nullptr) {
        memory::DeleteObject(allocator, filter);
        return false;
    }
    filter->allocator = allocator;
    filter->numChannels = channels;
    filter->coeffs.b0 = 1.0f;
    *out = filter;
    return true;
}

void StaticBiquadFilter_destroy(StaticBiquadFilter* filter) {
    if (filter == nullptr) return;
    memory::Allocator* allocator = filter->allocator;
    allocator->free(filter->state);
    memory::DeleteObject(allocator, filter);
}

// Takes effect from the next processed sample without a ramp and without touching the state.
void StaticBiquadFilter_setCoeffs(StaticBiquadFilter* filter, const iirCoeffs& coeffs) {
    filter->coeffs = coeffs;
}

void StaticBiquadFilter_processBuffer(StaticBiquadFilter* filter, float* buffer, int n, int channel) {
    if (channel < 0 || channel >= filter->numChannels) return;
    BiquadConstant(filter->coeffs, filter->state[channel], buffer, n);
}

void StaticBiquadFilter_reset(StaticBiquadFilter* filter) {
    // The state is a separately allocated array, so its size has to be computed from the channel
    // count; sizeof on the pointer would not give it.
    std::memset(filter->state, 0, sizeof(float[2]) * static_cast<size_t>(filter->numChannels));
}

// ---- ActivePoleZeroFilterMono -------------------------------------------------------

bool ActivePoleZeroFilterMono_create(ActivePoleZeroFilterMono** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    ActivePoleZeroFilterMono* filter = memory::NewObject<ActivePoleZeroFilterMono>(allocator);
    if (filter == nullptr) return false;
    filter->allocator = allocator;
    filter->current.b0 = filter->target.b0 = 1.0f;
    *out = filter;
    return true;
}

void ActivePoleZeroFilterMono_destroy(ActivePoleZeroFilterMono* filter) {
    if (filter == nullptr) return;
    memory::DeleteObject(filter->allocator, filter);
}

// Despite the name shared with the biquad function, this one starts a ramp. setCoeffsImmediate is
// the call that jumps.
void ActivePoleZeroFilterMono_setCoeffs(ActivePoleZeroFilterMono* filter,
                                        const OnePoleOneZeroCoeffs& coeffs) {
    filter->target = coeffs;
    // Skips the ramp when the filter already runs with these values. A ramp that is still pending
    // stays pending and simply takes the new target.
    if (!filter->newTarget && filter->current.b0 == coeffs.b0 && filter->current.b1 == coeffs.b1 &&
        filter->current.a1 == coeffs.a1) {
        return;
    }
    filter->newTarget = true;
}

// Replaces both sets and drops a pending ramp; the state value is kept.
void ActivePoleZeroFilterMono_setCoeffsImmediate(ActivePoleZeroFilterMono* filter,
                                                 const OnePoleOneZeroCoeffs& coeffs) {
    filter->target = coeffs;
    filter->current = coeffs;
    filter->newTarget = false;
}

void ActivePoleZeroFilterMono_processBuffer(ActivePoleZeroFilterMono* filter, float* buffer, int n) {
    if (n <= 0) return;
    if (!filter->newTarget) {
        PoleZeroConstant(filter->current, &filter->state, buffer, n);
        return;
    }
    // A reference, not a copy: the loop reads the ramp's start values through it, so it must stay
    // unchanged until the loop has finished.
    OnePoleOneZeroCoeffs& c = filter->current;
    const OnePoleOneZeroCoeffs& t = filter->target;
    const float inv = 1.0f / static_cast<float>(n);
    const float db0 = (t.b0 - c.b0) * inv;
    const float db1 = (t.b1 - c.b1) * inv;
    const float da1 = (t.a1 - c.a1) * inv;
    float s = filter->state;
    for (int i = 0; i < n; ++i) {
        const float k = static_cast<float>(i);
        const float b0 = c.b0 + k * db0;
        const float b1 = c.b1 + k * db1;
        const float a1 = c.a1 + k * da1;
        const float x = buffer[i];
        const float y = b0 * x + s;
        s = b1 * x - a1 * y;
        buffer[i] = y;
    }
    filter->state = s;
    // Lands exactly on the target and frees the exact comparison in setCoeffs from rounding
    // leftovers.
    c = t;
    filter->newTarget = false;
}

void ActivePoleZeroFilterMono_reset(ActivePoleZeroFilterMono* filter) {
    filter->state = 0.f;
}

// ---- StaticPoleZeroFilter ---------------------------------------------------------------

bool StaticPoleZeroFilter_create(StaticPoleZeroFilter** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    StaticPoleZeroFilter* filter = memory::NewObject<StaticPoleZeroFilter>(allocator);
    if (filter == nullptr) return false;
    filter->allocator = allocator;
    filter->coeffs.b0 = 1.0f;
    *out = filter;
    return true;
}

void StaticPoleZeroFilter_destroy(StaticPoleZeroFilter* filter) {
    if (filter == nullptr) return;
    memory::DeleteObject(filter->allocator, filter);
}

void StaticPoleZeroFilter_setCoeffs(StaticPoleZeroFilter* filter, const OnePoleOneZeroCoeffs& coeffs) {
    filter->coeffs = coeffs;
}

void StaticPoleZeroFilter_processBuffer(StaticPoleZeroFilter* filter, float* buffer, int n,
                                        int channel) {
    // The state array has a fixed size inside the object, so this constant is the bound and there
    // is no configured channel count to compare with.
    if (channel < 0 || channel >= kStaticPoleZeroMaxChannels) return;
    PoleZeroConstant(filter->coeffs, &filter->state[channel], buffer, n);
}

void StaticPoleZeroFilter_reset(StaticPoleZeroFilter* filter) {
    // sizeof covers the whole array because state is an array member. If it became a pointer, this
    // would clear only a few bytes.
    std::memset(filter->state, 0, sizeof(filter->state));
}

// ---- BatchedBiquadFilter ----------------------------------------------------------------

bool BatchedBiquadFilter::AddSection(ActiveBiquadFilterMono* filter) {
    // The batch has a fixed capacity; a full batch or a null filter is refused and leaves it
    // unchanged.
    if (filter == nullptr || count_ >= kMaxSections) return false;
    // Stores a bare pointer without taking ownership, so the filter has to outlive its place in
    // the batch. Sections run in the order they were added.
    sections_[count_++] = {Kind::kMono, filter, 0};
    if (filter->newTarget) pendingRamp_ = true;
    return true;
}

bool BatchedBiquadFilter::AddSection(ActiveBiquadFilterMultiChannel* filter, int channel) {
    // The channel index is checked here because SectionCoeffsAndState later uses it without a
    // test.
    if (filter == nullptr || count_ >= kMaxSections || channel < 0 ||
        channel >= filter->numChannels) {
        return false;
    }
    sections_[count_++] = {Kind::kMultiChannel, filter, channel};
    if (filter->channels[channel].newTarget) pendingRamp_ = true;
    return true;
}

bool BatchedBiquadFilter::AddSection(StaticBiquadFilter* filter, int channel) {
    if (filter == nullptr || count_ >= kMaxSections || channel < 0 ||
        channel >= filter->numChannels) {
        return false;
    }
    // Static filters never ramp, so pendingRamp_ is left alone.
    sections_[count_++] = {Kind::kStatic, filter, channel};
    return true;
}

// Forgets the sections without destroying or resetting the filters behind them.
void BatchedBiquadFilter::Clear() {
    count_ = 0;
    pendingRamp_ = false;
}

bool BatchedBiquadFilter::HasPendingRamp() const {
    // Targets may be set after a section was added, so look again.
    for (int i = 0; i < count_; ++i) {
        // The kind is the only record of what the stored pointer refers to, so it is tested before
        // each cast.
        const Section& s = sections_[i];
        if (s.kind == Kind::kMono && static_cast<ActiveBiquadFilterMono*>(s.filter)->newTarget) {
            return true;
        }
        if (s.kind == Kind::kMultiChannel &&
            static_cast<ActiveBiquadFilterMultiChannel*>(s.filter)->channels[s.channel].newTarget) {
            return true;
        }
    }
    return false;
}

// Goes through the filter's own processing function, which performs a pending ramp and clears its
// flag.
void BatchedBiquadFilter::RunSection(const Section& section, float* buffer, int n) {
    switch (section.kind) {
        case Kind::kMono:
            ActiveBiquadFilterMono_processBuffer(static_cast<ActiveBiquadFilterMono*>(section.filter),
                                                 buffer, n);
            break;
        case Kind::kMultiChannel:
            ActiveBiquadFilterMultiChannel_processBuffer(
                    static_cast<ActiveBiquadFilterMultiChannel*>(section.filter), buffer, n,
                    section.channel);
            break;
        case Kind::kStatic:
            StaticBiquadFilter_processBuffer(static_cast<StaticBiquadFilter*>(section.filter),
                                             buffer, n, section.channel);
            break;
    }
}

// Hands out pointers into the filter itself, so writes to the state persist. It exposes the
// current coefficients and ignores the target, which is right only while no ramp is pending.
void BatchedBiquadFilter::SectionCoeffsAndState(const Section& section, const iirCoeffs** coeffs,
                                                float** state) {
    switch (section.kind) {
        case Kind::kMono: {
            auto* f = static_cast<ActiveBiquadFilterMono*>(section.filter);
            *coeffs = &f->current;
            *state = f->state;
            break;
        }
        case Kind::kMultiChannel: {
            auto* f = static_cast<ActiveBiquadFilterMultiChannel*>(section.filter);
            *coeffs = &f->channels[section.channel].current;
            *state = f->channels[section.channel].state;
            break;
        }
        case Kind::kStatic: {
            auto* f = static_cast<StaticBiquadFilter*>(section.filter);
            *coeffs = &f->coeffs;
            *state = f->state[section.channel];
            break;
        }
    }
}

void BatchedBiquadFilter::ProcessBufferUnfused(float* buffer, int n) {
    for (int i = 0; i < count_; ++i) RunSection(sections_[i], buffer, n);
}

void BatchedBiquadFilter::ProcessBuffer(float* buffer, int n) {
    if (n <= 0) return;
    // A single ramping section sends the whole batch through the unfused path for this buffer,
    // since the fused loop knows only constant coefficients. The processing calls clear the flags,
    // so the next buffer can be fused again.
    pendingRamp_ = HasPendingRamp();
    if (pendingRamp_) {
        ProcessBufferUnfused(buffer, n);
        pendingRamp_ = false;
        return;
    }
    int i = 0;
    // Takes the sections two at a time. With five sections the pairs are 0-1 and 2-3, and section
    // 4 runs alone after the loop.
    for (; i + 2 <= count_; i += 2) {
        const iirCoeffs* c1;
        const iirCoeffs* c2;
        float* st1;
        float* st2;
        SectionCoeffsAndState(sections_[i], &c1, &st1);
        SectionCoeffsAndState(sections_[i + 1], &c2, &st2);
        const iirCoeffs p = *c1;
        const iirCoeffs q = *c2;
        // Both states are loaded up front and stored at the end, so the two sections of a pair
        // must not share the same state: each would start from the same values and the last store
        // would win.
        float s11 = st1[0], s12 = st1[1], s21 = st2[0], s22 = st2[1];
        for (int k = 0; k < n; ++k) {
            const float y1 = BiquadStep(p, buffer[k], s11, s12);
            // The second section consumes the first one's output for the same sample. This equals
            // two full passes, because neither section looks ahead, but walks the buffer once.
            buffer[k] = BiquadStep(q, y1, s21, s22);
        }
        st1[0] = s11;
        st1[1] = s12;
        st2[0] = s21;
        st2[1] = s22;
    }
    if (i < count_) RunSection(sections_[i], buffer, n);
}

// ---- Two-ear processing -------------------------------------------------------------

BiquadLane BiquadLaneOf(ActiveBiquadFilterMono* filter) {
    // The lane points into the filter, so processing through it advances the filter's state and
    // clears its flag. It is valid only as long as the filter lives.
    return {&filter->current, &filter->target, filter->state, &filter->newTarget};
}

BiquadLane BiquadLaneOf(ActiveBiquadFilterMultiChannel* filter, int channel) {
    // The index is not checked here; the caller has to pass a channel that exists. The target in
    // the lane is the one shared by the channels.
    ActiveBiquadChannel& ch = filter->channels[channel];
    return {&ch.current, &filter->target, ch.state, &ch.newTarget};
}

BiquadLane BiquadLaneOf(StaticBiquadFilter* filter, int channel) {
    // Null target and flag mark a lane that cannot ramp. Code using lanes tests the flag pointer
    // before it looks at the target.
    return {&filter->coeffs, nullptr, filter->state[channel], nullptr};
}

PoleZeroLane PoleZeroLaneOf(ActivePoleZeroFilterMono* filter) {
    return {&filter->current, &filter->target, &filter->state, &filter->newTarget};
}

PoleZeroLane PoleZeroLaneOf(StaticPoleZeroFilter* filter, int channel) {
    return {&filter->coeffs, nullptr, &filter->state[channel], nullptr};
}

namespace {

bool Ramping(const BiquadLane& lane) {
    return lane.newTarget != nullptr && *lane.newTarget;
}

// Does for one lane what the processBuffer functions do for a filter, including clearing the flag
// after a ramp.
void RunLane(BiquadLane& lane, float* buffer, int n) {
    if (Ramping(lane)) {
        BiquadRamped(lane.current, *lane.target, lane.state, buffer, n);
        *lane.newTarget = false;
    } else {
        BiquadConstant(*lane.current, lane.state, buffer, n);
    }
}

// Two independent chains in one loop.
void BiquadConstantPair(const iirCoeffs& p, float* sp, float* x1, const iirCoeffs& q, float* sq,
                        float* x2, int n) {
    // The two chains exchange nothing, so their arithmetic can overlap in the processor. Their
    // states must be distinct, as each is held in locals until the end.
    float p1 = sp[0], p2 = sp[1], q1 = sq[0], q2 = sq[1];
    for (int i = 0; i < n; ++i) {
        const float a = x1[i];
        const float b = x2[i];
        x1[i] = BiquadStep(p, a, p1, p2);
        x2[i] = BiquadStep(q, b, q1, q2);
    }
    sp[0] = p1;
    sp[1] = p2;
    sq[0] = q1;
    sq[1] = q2;
}

// Two sections on each of two ears: four chains in one loop.
void BiquadConstantQuad(BiquadLane* l, BiquadLane* r, float* x1, float* x2, int n) {
    // The left ear runs p and then pp, the right ear q and then qq. Copies are taken so that the
    // stores to the buffers cannot force the coefficients to be reloaded.
    const iirCoeffs p = *l[0].current, pp = *l[1].current, q = *r[0].current, qq = *r[1].current;
    float a1 = l[0].state[0], a2 = l[0].state[1], b1 = l[1].state[0], b2 = l[1].state[1];
    float c1 = r[0].state[0], c2 = r[0].state[1], d1 = r[1].state[0], d2 = r[1].state[1];
    for (int i = 0; i < n; ++i) {
        const float xa = x1[i];
        const float xc = x2[i];
        const float ya = BiquadStep(p, xa, a1, a2);
        const float yc = BiquadStep(q, xc, c1, c2);
        // Each second stage takes its own ear's first-stage output for this same sample, so the
        // sections remain in series within an ear.
        x1[i] = BiquadStep(pp, ya, b1, b2);
        x2[i] = BiquadStep(qq, yc, d1, d2);
    }
    l[0].state[0] = a1;
    l[0].state[1] = a2;
    l[1].state[0] = b1;
    l[1].state[1] = b2;
    r[0].state[0] = c1;
    r[0].state[1] = c2;
    r[1].state[0] = d1;
    r[1].state[1] = d2;
}

}  // namespace

void ProcessBiquadLanesStereo(BiquadLane* left, BiquadLane* right, int count, float* l, float* r,
                              int n) {
    if (n <= 0) return;
    int k = 0;
    while (k < count) {
        const bool ramp = Ramping(left[k]) || Ramping(right[k]);
        // Two sections are fused only if all four lanes are steady. With three sections and a ramp
        // in section 1 on one ear, section 0 runs as a pair, section 1 lane by lane, and section 2
        // as a pair again.
        if (!ramp && k + 1 < count && !Ramping(left[k + 1]) && !Ramping(right[k + 1])) {
            BiquadConstantQuad(left + k, right + k, l, r, n);
            k += 2;
            continue;
        }
        if (!ramp) {
            BiquadConstantPair(*left[k].current, left[k].state, l, *right[k].current,
                               right[k].state, r, n);
        } else {
            // Only one of the two ears may be ramping; RunLane decides for each separately, and
            // the steady one keeps its constant coefficients.
            RunLane(left[k], l, n);
            RunLane(right[k], r, n);
        }
        ++k;
    }
}

void ProcessPoleZeroLanesStereo(PoleZeroLane left, PoleZeroLane right, float* l, float* r, int n) {
    if (n <= 0) return;
    const bool ramp = (left.newTarget != nullptr && *left.newTarget) ||
                      (right.newTarget != nullptr && *right.newTarget);
    if (ramp) {
        // Ramps are rare; the mono routine handles them.
        for (PoleZeroLane* lane : {&left, &right}) {
            // The loop walks over the two parameters by address, which is how it recognizes the
            // ear and picks the matching buffer.
            float* buffer = lane == &left ? l : r;
            if (lane->newTarget != nullptr && *lane->newTarget) {
                // A temporary filter on the stack lets the ramp code be reused. It works on
                // copies, so coefficients, state and flag have to be written back through the lane
                // afterwards, or the ramp would start over with the next buffer.
                ActivePoleZeroFilterMono tmp;
                tmp.current = *lane->current;
                tmp.target = *lane->target;
                tmp.state = *lane->state;
                tmp.newTarget = true;
                ActivePoleZeroFilterMono_processBuffer(&tmp, buffer, n);
                *lane->current = tmp.current;
                *lane->state = tmp.state;
                *lane->newTarget = false;
            } else {
                PoleZeroConstant(*lane->current, lane->state, buffer, n);
            }
        }
        return;
    }
    // Neither ear ramps here. Both first-order filters advance in one loop, with coefficients and
    // states in locals, and the states are stored when it ends.
    const OnePoleOneZeroCoeffs p = *left.current, q = *right.current;
    float sp = *left.state, sq = *right.state;
    for (int i = 0; i < n; ++i) {
        const float a = l[i];
        const float b = r[i];
        const float ya = p.b0 * a + sp;
        const float yb = q.b0 * b + sq;
        sp = p.b1 * a - p.a1 * ya;
        sq = q.b1 * b - q.a1 * yb;
        l[i] = ya;
        r[i] = yb;
    }
    *left.state = sp;
    *right.state = sq;
}

// ---- AllPassFilterBlockProcessing ---------------------------------------------------

bool AllPassFilterBlockProcessing_create(AllPassFilterBlockProcessing** out,
                                         memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    AllPassFilterBlockProcessing* filter = memory::NewObject<AllPassFilterBlockProcessing>(allocator);
    if (filter == nullptr) return false;
    filter->allocator = allocator;
    *out = filter;
    return true;
}

void AllPassFilterBlockProcessing_destroy(AllPassFilterBlockProcessing* filter) {
    if (filter == nullptr) return;
    memory::Allocator* allocator = filter->allocator;
    // Processing swaps these two pointers, so either may hold the block allocated first. Each is
    // still owned exactly once.
    allocator->free(filter->memory);
    allocator->free(filter->scratch);
    memory::DeleteObject(allocator, filter);
}

bool AllPassFilterBlockProcessing_initialize(AllPassFilterBlockProcessing* filter, int length,
                                             float gain) {
    if (filter == nullptr || length <= 0) return false;
    // The buffers only grow. A length within the capacity reuses them as they are, contents
    // included.
    if (length > filter->capacity) {
        memory::Allocator* allocator = filter->allocator;
        void* memory = allocator->recalloc(filter->memory, static_cast<size_t>(length), sizeof(float));
        if (memory == nullptr) return false;
        // Stored before the second allocation, so the filter keeps the valid pointer if that one
        // fails. The capacity is raised only after both buffers have grown.
        filter->memory = static_cast<float*>(memory);
        void* scratch =
                allocator->recalloc(filter->scratch, static_cast<size_t>(length), sizeof(float));
        if (scratch == nullptr) return false;
        filter->scratch = static_cast<float*>(scratch);
        filter->capacity = length;
    }
    filter->length = length;
    filter->gain = gain;
    return true;
}

void AllPassFilterBlockProcessing_processBuffer(AllPassFilterBlockProcessing* filter, float* buffer,
                                                int n) {
    const int N = filter->length;
    if (N <= 0 || n <= 0) return;
    const float g = filter->gain;
    float* mem = filter->memory;
    float* scratch = filter->scratch;
    while (n > 0) {
        // No chunk is longer than the delay, so each delayed value it needs was produced before
        // the chunk began. With N = 4, ten samples are handled as 4, 4 and 2.
        const int chunk = n < N ? n : N;
        // mem[k] is w[n - N + k] for the chunk's sample k.
        const int keep = N - chunk;
        for (int k = 0; k < chunk; ++k) {
            const float delayed = mem[k];
            // w is the signal stored in the delay line, and the same w feeds both equations. With
            // g = 0.5 and N = 1 an impulse gives 0.5, 0.75, -0.375 and so on.
            const float w = buffer[k] - g * delayed;
            buffer[k] = g * w + delayed;
            scratch[keep + k] = w;
        }
        // Rebuilds the history oldest first: the samples still needed move to the front, and the
        // new ones were written behind them. With N = 4 and a chunk of 3, mem[3] moves to
        // scratch[0] and the new values fill scratch[1] to scratch[3].
        if (keep > 0) std::memmove(scratch, mem + chunk, sizeof(float) * static_cast<size_t>(keep));
        // The freshly built history becomes the one to read, which saves copying it back.
        float* swap = mem;
        mem = scratch;
        scratch = swap;
        buffer += chunk;
        n -= chunk;
    }
    // After an odd number of chunks the roles are exchanged, so both pointers must be written
    // back; otherwise the next call would read the older history.
    filter->memory = mem;
    filter->scratch = scratch;
}

// ---- NestedAllPassFilter ------------------------------------------------------------------

bool NestedAllPassFilter_Create(NestedAllPassFilter** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    NestedAllPassFilter* filter = memory::NewObject<NestedAllPassFilter>(allocator);
    if (filter == nullptr) return false;
    filter->allocator = allocator;
    // All three delays are created whatever number of stages is used later; Initialize only sets
    // their lengths.
    for (int k = 0; k < 3; ++k) {
        if (!SimpleDelay_create(&filter->stages[k], allocator)) {
            // Hands the half-built filter to Destroy, which walks all three slots, including those
            // not yet created.
            NestedAllPassFilter_Destroy(filter);
            return false;
        }
    }
    *out = filter;
    return true;
}

void NestedAllPassFilter_Destroy(NestedAllPassFilter* filter) {
    if (filter == nullptr) return;
    for (SimpleDelay* stage : filter->stages) SimpleDelay_destroy(stage);
    memory::DeleteObject(filter->allocator, filter);
}

bool NestedAllPassFilter_Initialize(NestedAllPassFilter* filter, int stageCount, const float gains[3],
                                    const int lengths[3]) {
    if (filter == nullptr) return false;
    bool ok = stageCount >= 1 && stageCount <= 3 && gains != nullptr && lengths != nullptr;
    for (int k = 0; ok && k < stageCount; ++k) {
        // Every gain and length is validated before any delay is touched. Gains must lie strictly
        // between 0 and 1, and the test fails for NaN.
        ok = gains[k] > 0.f && gains[k] < 1.f && lengths[k] > 0;
    }
    for (int k = 0; ok && k < stageCount; ++k) {
        ok = SimpleDelay_setLength(filter->stages[k], lengths[k]);
        // Starts each stage from silence, so a new configuration does not replay samples of the
        // previous one.
        if (ok) SimpleDelay_clear(filter->stages[k]);
    }
    if (!ok) {
        // Any failure, even after some delays were resized, ends with zero stages, and
        // ProcessSample then returns its input unchanged.
        for (int k = 0; k < 3; ++k) {
            filter->gains[k] = 0.f;
            filter->lengths[k] = 0;
        }
        filter->numStages = 0;
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        // Unused stages are zeroed so that no gain or length of an earlier, deeper configuration
        // remains.
        filter->gains[k] = k < stageCount ? gains[k] : 0.f;
        filter->lengths[k] = k < stageCount ? lengths[k] : 0;
    }
    filter->numStages = stageCount;
    return true;
}

float NestedAllPassFilter_ProcessSample(NestedAllPassFilter* filter, float x) {
    const int stages = filter->numStages;
    if (stages == 0) return x;
    float t[3];
    // Walks from the outermost stage inwards. Each stage subtracts its delayed feedback, passes
    // the remainder on as input to the next stage, and notes its own output in t.
    for (int k = 0; k < stages; ++k) {
        const float a = SimpleDelay_tap(filter->stages[k]);
        x = x - filter->gains[k] * a;
        t[k] = filter->gains[k] * x + a;
    }
    // The innermost delay receives the signal that reached the centre. All taps were read before
    // this first push, so no stage sees a sample of the current step.
    SimpleDelay_pushSample(filter->stages[stages - 1], x);
    // Each outer delay is fed with the output of the stage inside it, which is what nests them.
    // With two stages, both gains 0.5, empty delays and an input of 1, stage 1 stores 1, stage 0
    // stores 0.5 and the result is 0.5.
    for (int k = 0; k < stages - 1; ++k) SimpleDelay_pushSample(filter->stages[k], t[k + 1]);
    return t[0];
}

void NestedAllPassFilter_ProcessBuffer(NestedAllPassFilter* filter, float* buffer, int n) {
    // Runs sample by sample, since each push changes what later taps return; unlike the block
    // version, no chunking by delay length is attempted.
    for (int i = 0; i < n; ++i) buffer[i] = NestedAllPassFilter_ProcessSample(filter, buffer[i]);
}

}  // namespace sonm
