// Delays a stream by a whole number of samples with a circular buffer. Pushing writes at the write
// index and wraps at the capacity; tapping reads `length` positions behind it, so the delay can
// change within the capacity without moving stored samples. A length must be set before the first
// push or tap, as the buffer starts out null.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/simple_delay.h"

#include <cstring>

namespace sonm {

bool SimpleDelay_create(SimpleDelay** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    SimpleDelay* delay = memory::NewObject<SimpleDelay>(allocator);
    if (delay == nullptr) return false;
    delay->allocator = allocator;
    *out = delay;
    return true;
}

void SimpleDelay_destroy(SimpleDelay* delay) {
    if (delay == nullptr) return;
    memory::Allocator* allocator = delay->allocator;
    allocator->free(delay->buffer);
    memory::DeleteObject(allocator, delay);
}

bool SimpleDelay_setLength(SimpleDelay* delay, int length) {
    if (delay == nullptr || length < 1) return false;
    if (length > delay->capacity) {
        void* grown = delay->allocator->recalloc(delay->buffer, static_cast<size_t>(length),
                                                 sizeof(float));
        if (grown == nullptr) return false;
        delay->buffer = static_cast<float*>(grown);
        delay->capacity = length;
        delay->writeIndex = 0;
    }
    delay->length = length;
    delay->lengthChanged = true;
    return true;
}

void SimpleDelay_pushSample(SimpleDelay* delay, float x) {
    delay->buffer[delay->writeIndex] = x;
    if (++delay->writeIndex >= delay->capacity) delay->writeIndex = 0;
}

float SimpleDelay_tap(const SimpleDelay* delay) {
    // Adding the capacity keeps the index from going negative, as length never exceeds it. With
    // capacity 8 and length 3, write index 1 reads slot 6, and write index 5 gives 10, which wraps
    // to 2.
    int index = delay->writeIndex + delay->capacity - delay->length;
    if (index >= delay->capacity) index -= delay->capacity;
    return delay->buffer[index];
}

void SimpleDelay_delayBuffer(SimpleDelay* delay, const float* input, float* output, int n) {
    if (delay == nullptr || delay->capacity == 0) return;
    for (int i = 0; i < n; ++i) {
        const float x = input[i];
        // Tap comes before push: at length equal to capacity the slot read is the one about to be
        // overwritten.
        output[i] = SimpleDelay_tap(delay);
        SimpleDelay_pushSample(delay, x);
    }
}

void SimpleDelay_clear(SimpleDelay* delay) {
    if (delay == nullptr || delay->buffer == nullptr) return;
    std::memset(delay->buffer, 0, sizeof(float) * static_cast<size_t>(delay->capacity));
}

}  // namespace sonm
