#pragma once

#include "audio/hal/aidl/binaural/allocator.h"

namespace sonm {

// Multichannel look-ahead peak limiter: delays the signal by 80 samples and
// applies one gain to all channels so that peaks stay at the threshold.
// Buffers are sized in initialize; processing never allocates. One caller.
struct SonmLimiter {
    static constexpr int kLookAhead = 80;
    static constexpr int kMaxChannels = 9;
    static constexpr float kAttack = 0.1175031f;

    int lookAhead = 0;
    int blockSize = 0;
    float sampleRate = 0.f;
    int numChannels = 0;
    float history[kMaxChannels][kLookAhead] = {};
    float attack = 0.f;
    float release = 0.f;
    float threshold = 0.f;
    float envelope = 0.f;
    float gain = 0.f;
    float peak = 0.f;
    int peakIndex = 0;   // position of the peak in this block's look-ahead signal
    float* gains = nullptr;  // per-sample gain of the block being processed
    memory::Allocator* allocator = nullptr;
};

bool SonmLimiter_create(SonmLimiter** out, memory::Allocator* allocator);
void SonmLimiter_destroy(SonmLimiter* limiter);
// False for a block not longer than the look-ahead, a channel count outside
// 1..9, a non-positive rate or release, or a failed allocation.
bool SonmLimiter_initialize(SonmLimiter* limiter, int blockSize, float sampleRate, int channels,
                            float threshold, float releaseMs);
// Writes one block per channel; an output may be the same buffer as its input.
void SonmLimiter_processBufferMultichannel(SonmLimiter* limiter, const float* const* input,
                                           float* const* output);

}  // namespace sonm
