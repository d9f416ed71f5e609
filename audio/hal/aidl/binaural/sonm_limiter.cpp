// Works out one gain per sample from the loudest channel in a sliding window, then applies these
// gains to the delayed signal. After create, initialize sizes the gain array and resets the
// running state, and processing then runs once per block. The peak, its position, the envelope and
// the last 80 input samples carry over in the struct, so the blocks of a stream must arrive in
// order. The whole gain array is finished before any output is written, because output and input
// may share memory.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/sonm_limiter.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

namespace sonm {

// A null allocator selects the default one. The choice is stored because later growth and
// destruction must use the same allocator. Until initialize succeeds the block size is 0, which
// makes processing return at once.
bool SonmLimiter_create(SonmLimiter** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    SonmLimiter* limiter = memory::NewObject<SonmLimiter>(allocator);
    if (limiter == nullptr) return false;
    limiter->allocator = allocator;
    *out = limiter;
    return true;
}

void SonmLimiter_destroy(SonmLimiter* limiter) {
    if (limiter == nullptr) return;
    // Copied out first, because the object that holds this pointer is itself released last.
    memory::Allocator* allocator = limiter->allocator;
    allocator->free(limiter->gains);
    memory::DeleteObject(allocator, limiter);
}

bool SonmLimiter_initialize(SonmLimiter* limiter, int blockSize, float sampleRate, int channels,
                            float threshold, float releaseMs) {
    if (limiter == nullptr) return false;
    // The negated comparisons also refuse NaN. A block must exceed the look-ahead, so 80 is
    // refused and 81 accepted: processing refills the whole history from the end of a single
    // block.
    if (blockSize <= SonmLimiter::kLookAhead || channels < 1 ||
        channels > SonmLimiter::kMaxChannels || !(sampleRate > 0.f) || !(releaseMs > 0.f) ||
        !(threshold > 0.f)) {
        LOG(DEBUG) << __func__ << ": refused block=" << blockSize << " channels=" << channels
                   << " rate=" << sampleRate;
        return false;
    }
    if (blockSize > limiter->blockSize) {
        void* gains = limiter->allocator->recalloc(limiter->gains, static_cast<size_t>(blockSize),
                                                   sizeof(float));
        if (gains == nullptr) return false;
        limiter->gains = static_cast<float*>(gains);
    }
    limiter->lookAhead = SonmLimiter::kLookAhead;
    limiter->blockSize = blockSize;
    limiter->sampleRate = sampleRate;
    limiter->numChannels = channels;
    limiter->attack = SonmLimiter::kAttack;
    // One-pole coefficient whose time constant is releaseMs * sampleRate / 1000 samples. For 100
    // ms at 48000 Hz that is 4800 samples, giving about 0.000208 per sample.
    limiter->release = static_cast<float>(1.0 - std::exp(-1000.0 / (releaseMs * sampleRate)));
    limiter->threshold = threshold;
    // Starting at the threshold rather than at 0 lets the first loud peak lower the gain at once,
    // without a climb through levels that need no limiting.
    limiter->envelope = threshold;
    limiter->gain = 1.0f;
    limiter->peak = 0.f;
    // Lies before sample 0, which forces a full window scan on the first sample.
    limiter->peakIndex = -1;
    std::memset(limiter->history, 0, sizeof(limiter->history));
    return true;
}

void SonmLimiter_processBufferMultichannel(SonmLimiter* limiter, const float* const* input,
                                           float* const* output) {
    const int L = SonmLimiter::kLookAhead;
    const int B = limiter->blockSize;
    const int channels = limiter->numChannels;
    if (B <= L || input == nullptr || output == nullptr) return;

    // The look-ahead signal of this block is history (L) followed by the
    // input (B); output i is its sample i and looks at samples i .. i+L-1.
    auto magnitudeAt = [&](int j) {
        // The maximum over the channels gives them one common gain, which preserves their balance.
        // A NaN sample fails the comparison and is skipped.
        float m = 0.f;
        for (int ch = 0; ch < channels; ++ch) {
            const float v = j < L ? limiter->history[ch][j] : input[ch][j - L];
            const float a = std::fabs(v);
            if (a > m) m = a;
        }
        return m;
    };

    float peak = limiter->peak;
    int peakIndex = limiter->peakIndex;
    float envelope = limiter->envelope;
    const float threshold = limiter->threshold;
    const float release = limiter->release;
    const float attack = limiter->attack;
    for (int i = 0; i < B; ++i) {
        // The held peak has left the window, so all 80 samples are searched again. Otherwise only
        // the newly entered sample needs checking.
        if (peakIndex < i) {
            peak = 0.f;
            peakIndex = i;
            for (int j = i; j < i + L; ++j) {
                const float m = magnitudeAt(j);
                // With equal magnitudes the later one wins, since it stays in the window longer
                // and postpones the next full scan.
                if (m >= peak) {
                    peak = m;
                    peakIndex = j;
                }
            }
        } else {
            const float m = magnitudeAt(i + L - 1);
            if (m >= peak) {
                peak = m;
                peakIndex = i + L - 1;
            }
        }
        if (peak <= envelope) {
            envelope += release * (peak - envelope);
        } else if (peak - envelope >= 0.01f) {
            // Each step closes about 11.75% of the gap. A gap of 1 falls below 0.01 after 37 steps
            // and then snaps to the peak, well before that peak is output.
            envelope += attack * (peak - envelope);
        } else {
            envelope = peak;
        }
        // The factor 0.999 leaves a small margin. With threshold 1 and envelope 2 the gain is
        // 0.4995, so a sample of 2 comes out as 0.999.
        limiter->gains[i] = envelope > threshold ? threshold * 0.999f / envelope : 1.0f;
    }
    limiter->peak = peak;
    limiter->peakIndex = peakIndex - B;  // the next block starts B samples later
    limiter->envelope = envelope;
    limiter->gain = limiter->gains[B - 1];

    for (int ch = 0; ch < channels; ++ch) {
        const float* in = input[ch];
        float* out = output[ch];
        float oldHistory[SonmLimiter::kLookAhead];
        // The old history is still needed for the first 80 outputs, and the new one must be read
        // from the input before an in-place output overwrites it.
        std::memcpy(oldHistory, limiter->history[ch], sizeof(oldHistory));
        std::memcpy(limiter->history[ch], in + (B - L), sizeof(float) * L);
        // Backwards so that an in-place output never overwrites unread input.
        for (int i = B - 1; i >= L; --i) out[i] = in[i - L] * limiter->gains[i];
        // Must follow the loop above: in place, writing these first samples earlier would destroy
        // input that the loop still has to read.
        for (int i = L - 1; i >= 0; --i) out[i] = oldHistory[i] * limiter->gains[i];
    }
}

}  // namespace sonm
