#pragma once

#include "audio/hal/aidl/binaural/allocator.h"

namespace sonm {

// Integer delay line. Capacity only grows (to the largest length ever set);
// pushing and tapping never allocate. One caller at a time.
struct SimpleDelay {
    float* buffer = nullptr;
    int length = 0;
    int writeIndex = 0;
    int capacity = 0;
    bool lengthChanged = false;
    memory::Allocator* allocator = nullptr;
};

bool SimpleDelay_create(SimpleDelay** out, memory::Allocator* allocator);
void SimpleDelay_destroy(SimpleDelay* delay);
// Sets the delay and grows the buffer (zeroed, write index reset) when the
// length exceeds the capacity. False for a length below 1 or a failed
// allocation (the delay is then unchanged).
bool SimpleDelay_setLength(SimpleDelay* delay, int length);
void SimpleDelay_pushSample(SimpleDelay* delay, float x);
// The sample written `length` pushes ago.
float SimpleDelay_tap(const SimpleDelay* delay);
// Per sample: output = tap, then push input. Input and output may alias.
void SimpleDelay_delayBuffer(SimpleDelay* delay, const float* input, float* output, int n);
void SimpleDelay_clear(SimpleDelay* delay);

}  // namespace sonm
