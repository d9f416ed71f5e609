#pragma once

#include "audio/hal/aidl/binaural/allocator.h"

// Multi-tap history and windowed-sinc fractional delay lines. Created with an
// allocator; processing never allocates. One caller at a time, except that
// the shared default sinc table is built once per process and only read.

namespace sonm {

// History of the last `maxLength` samples for reads at several delays.
struct MultitapDelayLine {
    float* buffer = nullptr;
    int maxLength = 0;
    int position = 0;  // next write index
    memory::Allocator* allocator = nullptr;
};

bool MultitapDelayLine_create(MultitapDelayLine** out, memory::Allocator* allocator);
void MultitapDelayLine_destroy(MultitapDelayLine* line);
// Grows (zeroing) when the maximum exceeds the old one; resets the position.
bool MultitapDelayLine_setMaxLength(MultitapDelayLine* line, int maxLength);
// Writes `input` delayed by `delay` samples (0..maxLength) to `output`, taking
// the samples before the block from the history. Does not update it.
void MultitapDelayLine_readDelayed(const MultitapDelayLine* line, const float* input, int n,
                                   int delay, float* output);
// Appends a block to the history.
void MultitapDelayLine_write(MultitapDelayLine* line, const float* input, int n);

// Interpolation table of a windowed-sinc shape.
struct SincTable {
    int taps = 0;
    int phases = 0;
    int length = 0;  // taps * phases
    memory::Allocator* allocator = nullptr;  // null for the shared table
    float* values = nullptr;
};

// The shared 4-tap, 1024-phase table, built once per process.
const SincTable* SincTable_Default();

struct SincDelay {
    const SincTable* table = nullptr;
    float* buffer = nullptr;  // circular part plus `taps` mirrored samples
    int size = 0;             // circular length
    int writePosition = 0;
    int maxDelay = 0;
    int blockSize = 0;
    memory::Allocator* allocator = nullptr;
};

bool SincDelay_Create(SincDelay** out, memory::Allocator* allocator);
void SincDelay_Destroy(SincDelay* delay);
bool SincDelay_Initialize(SincDelay* delay, int taps, int phases, int maxDelay, int blockSize);
// Appends up to one block of samples.
void SincDelay_PushData(SincDelay* delay, const float* input, int n);
// Reads n samples of the last pushed block at a delay moving linearly from
// `startDelay` to `endDelay`; delays are clamped to [0, maxDelay].
void SincDelay_DelayInternalBuffer(SincDelay* delay, float* output, int n, float startDelay,
                                   float endDelay);

// Read requests recorded ahead of rendering; records only.
struct Prefetcher {
    static constexpr int kMaxRequests = 128;
    struct Request {
        const SincDelay* delay = nullptr;
        int blockSize = 0;
        float delayValue = 0.f;
    };
    Request requests[kMaxRequests];
    int count = 0;
};

void Prefetcher_Clear(Prefetcher* prefetcher);
// False when the list is full.
bool SincDelay_Prefetch(const SincDelay* delay, Prefetcher* prefetcher, float delayValue, int n);

}  // namespace sonm
