// Produces the reverberation tail of a room as two ear signals. SonmLateFieldProcessor scales,
// delays and filters the mono input, adds a diffused copy and feeds sixteen delay lines.
// FeedbackDelayNetwork filters the samples leaving the lines, mixes them through a matrix,
// diffuses them, hands each line to Pinhead and writes the result plus new input back. Pinhead
// gives each line a direction through a delay and filter per ear and adds it to the outputs. Line
// lengths and filters come from the room, so initialize must succeed before audio is processed.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_late_field_processor.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/hal/aidl/binaural/dsp_utils.h"
#include "audio/hal/aidl/binaural/lane4.h"
#include "audio/hal/aidl/binaural/sonm_binaural_model.h"
#include "audio/hal/aidl/binaural/sonm_sabine_model.h"
#include "audio/hal/aidl/binaural/spherical_harmonics.h"

namespace sonm {
namespace {

// Azimuths in degrees, one per line, with a separate table for each supported sample rate. Signs
// alternate, so neighbouring lines fall on opposite sides.
constexpr float kDirections48000[kFdnLineCount] = {
        -8.256f, 23.785f, -10.746f, 28.241f, -19.002f, 47.037f,  -29.786f, 48.172f,
        -42.527f, 58.174f, -75.977f, 61.431f, -78.776f, 79.396f, -79.428f, 82.671f};
constexpr float kDirections44100[kFdnLineCount] = {
        -0.264f, 2.784f,  -7.761f,  4.5f,    -26.05f,  5.6f,    -28.077f, 13.593f,
        -28.169f, 48.809f, -40.787f, 57.044f, -47.144f, 65.403f, -68.756f, 67.209f};
constexpr float kDirections96000[kFdnLineCount] = {
        -11.095f, 1.345f,  -19.918f, 3.646f,   -30.351f, 49.732f,  -34.965f, 57.87f,
        -44.0f,   59.009f, -45.626f, 66.153f, -73.661f, 81.09f,   -79.924f, 81.605f};
// Sixteen different primes, so the echoes of the diffusers rarely coincide.
constexpr int kDiffuserDelays[kFdnLineCount] = {31, 37, 41, 43, 47, 53, 59, 61,
                                                67, 71, 73, 79, 83, 89, 97, 101};
constexpr float kDiffuserGain = 0.3f;
constexpr int kMaxChunk = 32767;

// Only these three rates match. Null for any other rate makes Pinhead_SetEnvelopment and
// FeedbackDelayNetwork::Initialize fail.
const float* DirectionsForRate(float rate) {
    if (rate == 48000.f) return kDirections48000;
    if (rate == 44100.f) return kDirections44100;
    if (rate == 96000.f) return kDirections96000;
    return nullptr;
}

// Buffers only grow. A smaller request succeeds without touching buffer or size, so a capacity can
// exceed the length in use. On failure the caller's pointer and size are left unchanged.
bool GrowBuffer(memory::Allocator* allocator, float** buffer, int* size, int wanted) {
    if (wanted <= *size) return true;
    void* grown = allocator->recalloc(*buffer, static_cast<size_t>(wanted), sizeof(float));
    if (grown == nullptr) return false;
    *buffer = static_cast<float*>(grown);
    *size = wanted;
    return true;
}

// In-place Walsh-Hadamard transform in Sylvester order, scaled by 1/4:
// out[j] = sum_k (-1)^popcount(j & k) in[k] / 4.
inline void Hadamard16(float* v) {
    for (int h = 1; h < kFdnLineCount; h <<= 1) {
        for (int i = 0; i < kFdnLineCount; i += h << 1) {
            for (int j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
        }
    }
    for (int j = 0; j < kFdnLineCount; ++j) v[j] *= 0.25f;
}

// The same transform on four-lane vectors, with the same additions in the
// same order (a + (-b) is a - b exactly).
using lanes::Lane4;

// The h = 1 pass inside one vector: (1, 2, 3, 4) becomes (3, -1, 7, -1).
inline Lane4 Butterfly1(Lane4 v) {
    const Lane4 lo = SONM_SHUFFLE4(v, v, 0, 0, 2, 2);
    const Lane4 hi = SONM_SHUFFLE4(v, v, 1, 1, 3, 3);
    return lo + hi * Lane4{1.f, -1.f, 1.f, -1.f};
}

// The h = 2 pass inside one vector: (3, -1, 7, -1) becomes (10, -2, -4, 0).
inline Lane4 Butterfly2(Lane4 v) {
    const Lane4 lo = SONM_SHUFFLE4(v, v, 0, 1, 0, 1);
    const Lane4 hi = SONM_SHUFFLE4(v, v, 2, 3, 2, 3);
    return lo + hi * Lane4{1.f, 1.f, -1.f, -1.f};
}

// Must stay equivalent to Hadamard16. The network picks one or the other depending on whether a
// line wraps in the current chunk, so a difference would alter the sound from chunk to chunk.
inline void Hadamard16Lanes(float* v) {
    Lane4 a, b, c, d;
    // Copying lets v be a plain float array without the alignment of Lane4.
    std::memcpy(&a, v, sizeof(a));
    std::memcpy(&b, v + 4, sizeof(b));
    std::memcpy(&c, v + 8, sizeof(c));
    std::memcpy(&d, v + 12, sizeof(d));
    a = Butterfly2(Butterfly1(a));
    b = Butterfly2(Butterfly1(b));
    c = Butterfly2(Butterfly1(c));
    d = Butterfly2(Butterfly1(d));
    // The h = 4 and h = 8 passes work on whole vectors: first a with b and c with d, then across
    // the two halves.
    const Lane4 a4 = a + b, b4 = a - b, c4 = c + d, d4 = c - d;
    const Lane4 quarter = {0.25f, 0.25f, 0.25f, 0.25f};
    a = (a4 + c4) * quarter;
    c = (a4 - c4) * quarter;
    b = (b4 + d4) * quarter;
    d = (b4 - d4) * quarter;
    std::memcpy(v, &a, sizeof(a));
    std::memcpy(v + 4, &b, sizeof(b));
    std::memcpy(v + 8, &c, sizeof(c));
    std::memcpy(v + 12, &d, sizeof(d));
}

}  // namespace

// ---- Pinhead ---------------------------------------------------------------------

bool Pinhead_Create(Pinhead** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    Pinhead* pinhead = memory::NewObject<Pinhead>(allocator);
    if (pinhead == nullptr) return false;
    pinhead->allocator = allocator;
    bool ok = true;
    for (int i = 0; ok && i < kFdnLineCount; ++i) {
        // ok ends the loop at the first failure. Pinhead_Destroy then walks all slots, including
        // those not yet filled.
        ok = MultitapDelayLine_create(&pinhead->history[i], allocator) &&
             StaticPoleZeroFilter_create(&pinhead->shadow[i][0], allocator) &&
             StaticPoleZeroFilter_create(&pinhead->shadow[i][1], allocator);
    }
    if (!ok) {
        Pinhead_Destroy(pinhead);
        return false;
    }
    *out = pinhead;
    return true;
}

void Pinhead_Destroy(Pinhead* pinhead) {
    if (pinhead == nullptr) return;
    for (int i = 0; i < kFdnLineCount; ++i) {
        MultitapDelayLine_destroy(pinhead->history[i]);
        StaticPoleZeroFilter_destroy(pinhead->shadow[i][0]);
        StaticPoleZeroFilter_destroy(pinhead->shadow[i][1]);
    }
    pinhead->allocator->free(pinhead->work);
    memory::DeleteObject(pinhead->allocator, pinhead);
}

bool Pinhead_Initialize(Pinhead* pinhead, const SonmVAMListener* listener, float rate, int block,
                        float envelopment) {
    if (pinhead == nullptr || listener == nullptr || block <= 0 || listener->blockheadIndex < 0 ||
        listener->blockheadIndex > SonmVAMListener::kMaxBlockheadIndex) {
        return false;
    }
    // Stored before Pinhead_SetEnvelopment runs, because that call uses it to compute the delays
    // and filters.
    pinhead->blockheadIndex = listener->blockheadIndex;
    if (!Pinhead_UpdateBlockSize(pinhead, block)) return false;
    return Pinhead_SetEnvelopment(pinhead, envelopment, rate);
}

// Turns the table angles into a delay and a filter for each line and ear. At 0 all lines share
// azimuth 0, at 1 the angles apply in full, and at 0.5 an angle of 48.172 degrees becomes 24.086.
// delay and shadow are written only after the calls whose failure is checked, so a refused change
// leaves them as they were.
bool Pinhead_SetEnvelopment(Pinhead* pinhead, float envelopment, float rate) {
    const float* table = DirectionsForRate(rate);
    if (!(envelopment >= 0.f && envelopment <= 1.f) || table == nullptr) return false;
    int rounded[kFdnLineCount][2];
    OnePoleOneZeroCoeffs coeffs[kFdnLineCount][2];
    int smallest = 0;
    for (int i = 0; i < kFdnLineCount; ++i) {
        const float azimuth = envelopment * table[i] * static_cast<float>(M_PI / 180.0);
        float weights[sh::kSixthOrderCount];
        sh::generateSixthOrderWeights(geo::ConvertAzimuthFromLibvessikToHOAConvention(azimuth), 0.f,
                                      weights);
        float delays[2];
        if (!SonmBinauralModel_calculateBlockheadAlphaAndITD(weights, pinhead->blockheadIndex, rate,
                                                             delays, coeffs[i])) {
            return false;
        }
        for (int ear = 0; ear < 2; ++ear) {
            rounded[i][ear] = static_cast<int>(std::round(delays[ear]));
            // One minimum is taken over both ears of all lines, so a common shift preserves the
            // differences between ears. The first value seeds it, which also covers negative
            // delays.
            if ((i == 0 && ear == 0) || rounded[i][ear] < smallest) smallest = rounded[i][ear];
        }
    }
    int largest = 1;
    for (int i = 0; i < kFdnLineCount; ++i) {
        for (int ear = 0; ear < 2; ++ear) {
            // Shifts the set so that its smallest delay is 1 sample: rounded delays of -3 and 5
            // become 1 and 9.
            const int shifted = rounded[i][ear] - smallest + 1;
            if (shifted > largest) largest = shifted;
        }
    }
    for (int i = 0; i < kFdnLineCount; ++i) {
        // Histories are resized before a delay changes, since each must be able to hold the
        // largest shifted delay.
        if (!MultitapDelayLine_setMaxLength(pinhead->history[i], largest)) return false;
    }
    for (int i = 0; i < kFdnLineCount; ++i) {
        for (int ear = 0; ear < 2; ++ear) {
            pinhead->delay[i][ear] = rounded[i][ear] - smallest + 1;
            StaticPoleZeroFilter_setCoeffs(pinhead->shadow[i][ear], coeffs[i][ear]);
        }
    }
    pinhead->largestDelay = largest;
    pinhead->envelopment = envelopment;
    return true;
}

bool Pinhead_UpdateBlockSize(Pinhead* pinhead, int block) {
    if (block <= 0) return false;
    // work holds one block per ear, so GrowBuffer counts floats while workSize counts samples per
    // ear.
    int size = pinhead->workSize * 2;
    if (!GrowBuffer(pinhead->allocator, &pinhead->work, &size, 2 * block)) return false;
    pinhead->workSize = size / 2;
    return true;
}

void Pinhead_ProcessBuffer(Pinhead* pinhead, const float* input, int line, float* const outputs[2],
                           int n) {
    // A bad line number or an oversized block is dropped, leaving outputs and history unchanged.
    if (line < 0 || line >= kFdnLineCount || n <= 0 || n > pinhead->workSize) return;
    MultitapDelayLine* history = pinhead->history[line];
    // The second ear starts at workSize, not at n, so the two halves stay apart for each accepted
    // block length.
    float* const work[2] = {pinhead->work, pinhead->work + pinhead->workSize};
    for (int ear = 0; ear < 2; ++ear) {
        // Takes history and current input together because a delay shorter than the block reaches
        // into both: with a delay of 9, sample 20 is input sample 11, while sample 3 comes from
        // the history.
        MultitapDelayLine_readDelayed(history, input, n, pinhead->delay[line][ear], work[ear]);
    }
    // Both ears' head shadows in one pass.
    ProcessPoleZeroLanesStereo(PoleZeroLaneOf(pinhead->shadow[line][0], 0),
                               PoleZeroLaneOf(pinhead->shadow[line][1], 0), work[0], work[1], n);
    // Adding lets the sixteen lines accumulate in the outputs; nothing here clears them first.
    for (int ear = 0; ear < 2; ++ear) {
        eigenDSP_vadd(work[ear], 1, outputs[ear], 1, outputs[ear], 1, n);
    }
    // Written last because both ears read the same history and need it as it was before this
    // block.
    MultitapDelayLine_write(history, input, n);
}

// ---- FeedbackDelayNetwork ----------------------------------------------------------

bool FeedbackDelayNetwork_Create(FeedbackDelayNetwork** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    auto* fdn = memory::NewObject<FeedbackDelayNetwork>(allocator);
    if (fdn == nullptr) return false;
    fdn->allocator = allocator;
    bool ok = Pinhead_Create(&fdn->pinhead, allocator);
    for (int i = 0; ok && i < kFdnLineCount; ++i) {
        ok = StaticBiquadFilter_create(&fdn->lines[i].filter, 1, allocator) &&
             AllPassFilterBlockProcessing_create(&fdn->diffusers[i], allocator);
    }
    if (!ok) {
        FeedbackDelayNetwork_Destroy(fdn);
        return false;
    }
    *out = fdn;
    return true;
}

void FeedbackDelayNetwork_Destroy(FeedbackDelayNetwork* fdn) {
    if (fdn == nullptr) return;
    for (int i = 0; i < kFdnLineCount; ++i) {
        fdn->allocator->free(fdn->lines[i].buffer);
        StaticBiquadFilter_destroy(fdn->lines[i].filter);
        AllPassFilterBlockProcessing_destroy(fdn->diffusers[i]);
    }
    Pinhead_Destroy(fdn->pinhead);
    fdn->allocator->free(fdn->work);
    fdn->allocator->free(fdn->laneWork);
    memory::DeleteObject(fdn->allocator, fdn);
}

bool FeedbackDelayNetwork::Initialize(const SonmVAMListener* listener, const int* lengths,
                                      const iirCoeffs* filters, int count, int block, float rate,
                                      float envelopment) {
    // Checked before Pinhead is touched, so an unsupported rate or line count changes nothing.
    if (count != kFdnLineCount || block <= 0 || DirectionsForRate(rate) == nullptr ||
        !(envelopment >= 0.f && envelopment <= 1.f)) {
        return false;
    }
    if (!Pinhead_Initialize(pinhead, listener, rate, block, envelopment)) return false;
    return UpdateFDNParameters(lengths, filters, count, block);
}

// Used at start and again for a new room. Each line restarts at index 0 with a reset filter, while
// Pinhead keeps its directions.
bool FeedbackDelayNetwork::UpdateFDNParameters(const int* lengths, const iirCoeffs* filters,
                                               int count, int block) {
    if (count != kFdnLineCount || block <= 0 || lengths == nullptr || filters == nullptr) {
        return false;
    }
    int shortest = lengths[0];
    for (int i = 0; i < kFdnLineCount; ++i) {
        if (lengths[i] < 1) return false;
        if (lengths[i] < shortest) shortest = lengths[i];
    }
    // A chunk may not be longer than the shortest line, or samples written by the chunk would be
    // due for reading before they exist. A shortest line of 300 with blocks of 512 gives a chunk
    // of 300.
    int chunk = shortest < block ? shortest : block;
    if (chunk > kMaxChunk) chunk = kMaxChunk;
    for (int i = 0; i < kFdnLineCount; ++i) {
        FDNDelayLine& line = lines[i];
        // Capacity can stay larger than the new length, so delay is stored separately and the ring
        // wraps at capacity.
        if (!GrowBuffer(allocator, &line.buffer, &line.capacity, lengths[i])) return false;
        line.delay = lengths[i];
        line.writeIndex = 0;
        StaticBiquadFilter_setCoeffs(line.filter, filters[i]);
        StaticBiquadFilter_reset(line.filter);
        if (!AllPassFilterBlockProcessing_initialize(diffusers[i], kDiffuserDelays[i],
                                                     kDiffuserGain)) {
            return false;
        }
    }
    if (!GrowBuffer(allocator, &work, &workSize, chunk)) return false;
    // Four lines are interleaved in laneWork, hence four times the chunk.
    if (!GrowBuffer(allocator, &laneWork, &laneWorkSize, 4 * chunk)) return false;
    if (!Pinhead_UpdateBlockSize(pinhead, chunk)) return false;
    chunkSize = chunk;
    return true;
}

void FeedbackDelayNetwork::ProcessBuffer(const float* input, float* const outputs[2], int n) {
    int offset = 0;
    while (offset < n) {
        // Splits the block: 512 samples with a chunkSize of 300 run as 300 and then 212.
        const int m = (n - offset) < chunkSize ? (n - offset) : chunkSize;
        float* const out[2] = {outputs[0] + offset, outputs[1] + offset};
        // A chunkSize of zero gives m = 0, which must leave the loop here because offset would
        // never advance.
        if (m <= 0 || !ProcessBufferOfMaxBlockSizeOrLess(input + offset, out, m)) {
            printf("Failed to process buffer in FDN\n");
            fflush(stdout);
            return;
        }
        offset += m;
    }
}

// Works on the n samples of each line that lie delay samples behind its write index. Steps 1 and 2
// overwrite them in the ring; step 3 copies them out and writes new samples at the write index.
// The order matters: the matrix needs all lines filtered, and step 3 needs all lines mixed.
bool FeedbackDelayNetwork::ProcessBufferOfMaxBlockSizeOrLess(const float* input,
                                                             float* const outputs[2], int n) {
    if (n <= 0 || n > chunkSize) return false;
    int read[kFdnLineCount];
    bool wraps = false;
    float* line0[kFdnLineCount];
    for (int k = 0; k < kFdnLineCount; ++k) {
        FDNDelayLine& line = lines[k];
        // Adding capacity first keeps the index from going negative. With capacity 1000 and delay
        // 800, a writeIndex of 100 gives 300, and a writeIndex of 900 gives 1100, which wraps to
        // 100.
        int r = line.writeIndex + line.capacity - line.delay;
        if (r >= line.capacity) r -= line.capacity;
        read[k] = r;
        // One wrapping line sends the whole chunk down the scalar paths, since the vector code
        // needs contiguous samples in all lines.
        wraps = wraps || r + n > line.capacity;
        line0[k] = line.buffer + r;
    }
    // 1. Line filters in place over the samples about to be read.
    const bool byLanes = !wraps && laneWork != nullptr && laneWorkSize >= 4 * n;
    if (byLanes) {
        // Four lines at a time, interleaved.
        using namespace lanes;
        for (int g = 0; g < kFdnLineCount; g += 4) {
            float* const* p = line0 + g;
            int i0 = 0;
            // Transposing puts sample i of line g + k at laneWork[4 * i + k], so one vector holds
            // the same instant of four lines. For n = 10 this loop covers samples 0 to 7 and the
            // next one takes 8 and 9.
            for (; i0 + 4 <= n; i0 += 4) {
                Lane4 a = Load4(p[0] + i0), b = Load4(p[1] + i0);
                Lane4 c = Load4(p[2] + i0), d = Load4(p[3] + i0);
                Transpose4(a, b, c, d);
                Store4(laneWork + 4 * i0, a);
                Store4(laneWork + 4 * (i0 + 1), b);
                Store4(laneWork + 4 * (i0 + 2), c);
                Store4(laneWork + 4 * (i0 + 3), d);
            }
            for (int i = i0; i < n; ++i) {
                for (int k = 0; k < 4; ++k) laneWork[4 * i + k] = p[k][i];
            }
            LaneBiquad section;
            // Lane k stands for line g + k and takes that line's own filter.
            for (int k = 0; k < 4; ++k) section.lane[k] = BiquadLaneOf(lines[g + k].filter, 0);
            RunLaneBiquad(section, laneWork, n);
            // A second transpose undoes the interleaving and puts the filtered samples back where
            // they were read.
            for (i0 = 0; i0 + 4 <= n; i0 += 4) {
                Lane4 a = Load4(laneWork + 4 * i0), b = Load4(laneWork + 4 * (i0 + 1));
                Lane4 c = Load4(laneWork + 4 * (i0 + 2)), d = Load4(laneWork + 4 * (i0 + 3));
                Transpose4(a, b, c, d);
                Store4(p[0] + i0, a);
                Store4(p[1] + i0, b);
                Store4(p[2] + i0, c);
                Store4(p[3] + i0, d);
            }
            for (int i = i0; i < n; ++i) {
                for (int k = 0; k < 4; ++k) p[k][i] = laneWork[4 * i + k];
            }
        }
    } else {
        for (int k = 0; k < kFdnLineCount; ++k) {
            FDNDelayLine& line = lines[k];
            const int r = read[k];
            // Runs to the end of the ring and then from its start, in time order, as a recursive
            // filter requires. Capacity 1000, r = 900 and n = 256 give runs of 100 and 156.
            const int first = (line.capacity - r) < n ? (line.capacity - r) : n;
            StaticBiquadFilter_processBuffer(line.filter, line.buffer + r, first, 0);
            if (first < n) StaticBiquadFilter_processBuffer(line.filter, line.buffer, n - first, 0);
        }
    }
    // 2. Feedback matrix, sample by sample.
    if (!wraps) {
        for (int i = 0; i < n; ++i) {
            // All sixteen values are gathered before one is stored, because each output depends on
            // all inputs.
            float y[kFdnLineCount];
            for (int k = 0; k < kFdnLineCount; ++k) y[k] = line0[k][i];
            Hadamard16Lanes(y);
            for (int k = 0; k < kFdnLineCount; ++k) line0[k][i] = y[k];
        }
    }
    int index[kFdnLineCount];
    for (int k = 0; k < kFdnLineCount; ++k) index[k] = read[k];
    // The same mixing when a line wraps. Each line advances its own index, since the lines reach
    // the end of their rings at different samples.
    for (int i = 0; wraps && i < n; ++i) {
        float y[kFdnLineCount];
        for (int k = 0; k < kFdnLineCount; ++k) y[k] = lines[k].buffer[index[k]];
        Hadamard16(y);
        for (int k = 0; k < kFdnLineCount; ++k) {
            lines[k].buffer[index[k]] = y[k];
            if (++index[k] >= lines[k].capacity) index[k] = 0;
        }
    }
    // 3. Diffuse, binauralise, add the input and write back.
    for (int j = 0; j < kFdnLineCount; ++j) {
        FDNDelayLine& line = lines[j];
        int r = read[j];
        for (int i = 0; i < n; ++i) {
            // Copied out so that the feedback can be processed apart from the ring. When delay
            // equals capacity, the writes below land on these same samples.
            work[i] = line.buffer[r];
            if (++r >= line.capacity) r = 0;
        }
        AllPassFilterBlockProcessing_processBuffer(diffusers[j], work, n);
        // Runs before the input is added, so new input reaches the outputs only after passing
        // through a line.
        Pinhead_ProcessBuffer(pinhead, work, j, outputs, n);
        eigenDSP_vadd(work, 1, input, 1, work, 1, n);
        int w = line.writeIndex;
        for (int i = 0; i < n; ++i) {
            line.buffer[w] = work[i];
            if (++w >= line.capacity) w = 0;
        }
        line.writeIndex = w;
    }
    return true;
}

// ---- SonmLateFieldProcessor ------------------------------------------------------------

bool SonmLateFieldProcessor_create(SonmLateFieldProcessor** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    auto* late = memory::NewObject<SonmLateFieldProcessor>(allocator);
    if (late == nullptr) return false;
    late->allocator = allocator;
    // A failure at one part skips the rest, and destroy then receives the partly built object.
    if (!FeedbackDelayNetwork_Create(&late->fdn, allocator) ||
        !SimpleDelay_create(&late->preDelay, allocator) ||
        !StaticBiquadFilter_create(&late->inputFilter, 1, allocator) ||
        !StaticPoleZeroFilter_create(&late->scattering, allocator) ||
        !StaticPoleZeroFilter_create(&late->highPass, allocator) ||
        !NestedAllPassFilter_Create(&late->diffuser, allocator)) {
        SonmLateFieldProcessor_destroy(late);
        return false;
    }
    *out = late;
    return true;
}

void SonmLateFieldProcessor_destroy(SonmLateFieldProcessor* late) {
    if (late == nullptr) return;
    FeedbackDelayNetwork_Destroy(late->fdn);
    SimpleDelay_destroy(late->preDelay);
    StaticBiquadFilter_destroy(late->inputFilter);
    StaticPoleZeroFilter_destroy(late->scattering);
    StaticPoleZeroFilter_destroy(late->highPass);
    NestedAllPassFilter_Destroy(late->diffuser);
    late->allocator->free(late->rampBuffer);
    late->allocator->free(late->workBuffer);
    memory::DeleteObject(late->allocator, late);
}

bool SonmLateFieldProcessor_computeFdnParameters(SonmLateFieldProcessor* late, const SonmRoom* room) {
    // The surface is a divisor below, so zero, negative and NaN values are refused.
    if (late == nullptr || room == nullptr || !(room->surface > 0.f)) return false;
    int lengths[kFdnLineCount];
    iirCoeffs filters[kFdnLineCount];
    // The design receives the input gain in decibels; processAudioBinaural applies the same
    // constant to the signal.
    const float target = 20.f * std::log10(SonmLateFieldProcessor::kInputGain);
    if (!SonmSabineModel_DesignFDNWithMetrics(room, room->rt60, kFdnLineCount, late->sampleRate,
                                              target, filters, lengths, late->allocator)) {
        LOG(DEBUG) << __func__ << ": FDN design failed";
        return false;
    }
    // Mean free path is 4 V / S. A volume of 60 and a surface of 94 give about 2.55 m; at 48000 Hz
    // and 343 m/s the pre-delay is then 357 samples. The floor is raised to at least 1.
    const float meanFreePath = 4.f * room->volume / room->surface;
    int preDelay = static_cast<int>(std::floor(late->sampleRate * meanFreePath / kSpeedOfSound));
    if (preDelay < 1) preDelay = 1;
    if (!SimpleDelay_setLength(late->preDelay, preDelay)) return false;
    iirCoeffs input;
    SonmSabineModel_designInputFilter(room->volume, meanFreePath, late->sampleRate, &input);
    StaticBiquadFilter_setCoeffs(late->inputFilter, input);
    // Copied only at the end, so a failed design leaves the stored lengths and line filters in
    // place.
    std::memcpy(late->lengths, lengths, sizeof(lengths));
    std::memcpy(late->lineFilters, filters, sizeof(filters));
    return true;
}

bool SonmLateFieldProcessor_updateRoom(SonmLateFieldProcessor* late, const SonmRoom* room) {
    if (!SonmLateFieldProcessor_computeFdnParameters(late, room)) return false;
    // Reuses the block size from initialize, so the chunk is worked out again for the new line
    // lengths.
    return late->fdn->UpdateFDNParameters(late->lengths, late->lineFilters, kFdnLineCount,
                                          late->blockSize);
}

bool SonmLateFieldProcessor_initialize(SonmLateFieldProcessor* late, const SonmVAMListener* listener,
                                       const SonmRoom* room, float rate, int block) {
    if (late == nullptr || !(rate > 0.f) || block <= 0) return false;
    // Stored first because the parameter design and the scattering filter read the rate from late.
    late->sampleRate = rate;
    late->blockSize = block;
    for (float** buffer : {&late->rampBuffer, &late->workBuffer}) {
        // Freeing first lets initialize run again with another block size, and calloc hands back
        // zeroed buffers.
        late->allocator->free(*buffer);
        *buffer = static_cast<float*>(late->allocator->calloc(static_cast<size_t>(block), sizeof(float)));
        if (*buffer == nullptr) return false;
    }
    if (!SonmLateFieldProcessor_computeFdnParameters(late, room)) return false;
    if (!late->fdn->Initialize(listener, late->lengths, late->lineFilters, kFdnLineCount, block, rate,
                               late->envelopment)) {
        LOG(DEBUG) << __func__ << ": FDN start failed";
        return false;
    }
    // First-order high-pass with its corner near 60 Hz. b1 = -b0 makes the gain at DC zero. At
    // 48000 Hz, g is about 0.0039, b0 0.996 and a1 -0.992.
    const float g = static_cast<float>(M_PI * 60.0 / rate);
    OnePoleOneZeroCoeffs hp;
    hp.b0 = 1.f / (1.f + g);
    hp.b1 = -hp.b0;
    hp.a1 = (g - 1.f) / (g + 1.f);
    StaticPoleZeroFilter_setCoeffs(late->highPass, hp);
    const float gains[3] = {0.5f, 0.5f, 0.25f};
    const int delays[3] = {563, 353, 157};
    if (!NestedAllPassFilter_Initialize(late->diffuser, 3, gains, delays)) return false;
    // Each successful initialize sets diffusion back to 0, so another value has to be set
    // afterwards.
    SonmLateFieldProcessor_setScattering(late, 0.f);
    return true;
}

void SonmLateFieldProcessor_setGain(SonmLateFieldProcessor* late, float db) {
    // The present gain becomes the start of the next block's ramp. For the new one, 0 dB gives 1
    // and -20 dB gives 0.1.
    late->fdn->previousGain = late->fdn->gain;
    late->fdn->gain = std::pow(10.f, db / 20.f);
}

void SonmLateFieldProcessor_setScattering(SonmLateFieldProcessor* late, float diffusion) {
    OnePoleOneZeroCoeffs c;
    SonmSabineModel_designScatteringFilter(diffusion, 2000.f, late->sampleRate, &c);
    StaticPoleZeroFilter_setCoeffs(late->scattering, c);
    late->diffusion = diffusion;
}

bool SonmLateFieldProcessor_setEnvelopment(SonmLateFieldProcessor* late, float envelopment) {
    // A refused value leaves the stored envelopment alone, which a later initialize hands to the
    // network.
    if (!Pinhead_SetEnvelopment(late->fdn->pinhead, envelopment, late->sampleRate)) return false;
    late->envelopment = envelopment;
    return true;
}

void SonmLateFieldProcessor_processAudioBinaural(SonmLateFieldProcessor* late, const float* input,
                                                 float* const outputs[2]) {
    // There is no length argument: input and both outputs must hold blockSize samples.
    const int n = late->blockSize;
    if (n <= 0 || late->workBuffer == nullptr) return;
    float* work = late->workBuffer;
    float* copy = late->rampBuffer;
    FeedbackDelayNetwork* fdn = late->fdn;
    const float base = SonmLateFieldProcessor::kInputGain * late->extraGain;
    const float target = base * fdn->gain;
    const float start = base * fdn->previousGain;
    if (start == target) {
        eigenDSP_vsmul(input, 1, &target, work, 1, n);
    } else {
        // Dividing by n, not n - 1, stops the ramp one step short, so the next block carries on at
        // target. From 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75.
        const float step = (target - start) / static_cast<float>(n);
        eigenDSP_vramp(&start, &step, copy, 1, n);
        eigenDSP_vmul(input, 1, copy, 1, work, 1, n);
    }
    // Marks the ramp as done; without this, later blocks would repeat it.
    fdn->previousGain = fdn->gain;
    SimpleDelay_delayBuffer(late->preDelay, work, work, n);
    StaticBiquadFilter_processBuffer(late->inputFilter, work, n, 0);
    StaticPoleZeroFilter_processBuffer(late->highPass, work, n, 0);
    // The ramp is no longer needed, so its buffer takes the copy for the diffuse branch while work
    // keeps the undiffused signal.
    std::memcpy(copy, work, sizeof(float) * static_cast<size_t>(n));
    StaticPoleZeroFilter_processBuffer(late->scattering, copy, n, 0);
    NestedAllPassFilter_ProcessBuffer(late->diffuser, copy, n);
    eigenDSP_vadd(copy, 1, work, 1, work, 1, n);
    fdn->ProcessBuffer(work, outputs, n);
}

}  // namespace sonm
