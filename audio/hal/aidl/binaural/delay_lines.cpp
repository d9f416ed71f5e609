// Implements two kinds of delay over circular buffers. The multitap line reads whole-sample delays
// by joining its history with the current block, so a block is read first and written afterwards.
// The sinc delay works the other way round: a block is pushed first and then read back at a
// fractional, possibly moving delay, with weights from a windowed-sinc table. Tables of the
// default shape are shared across the process, others belong to their delay, and the allocator
// kept in each object is the one that releases its memory.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/delay_lines.h"

#include <android-base/logging.h>

#include <cmath>
#include <cstring>

namespace sonm {

// ---- MultitapDelayLine --------------------------------------------------------

bool MultitapDelayLine_create(MultitapDelayLine** out, memory::Allocator* allocator) {
    // A null allocator selects the default one. On failure *out is left untouched.
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    MultitapDelayLine* line = memory::NewObject<MultitapDelayLine>(allocator);
    if (line == nullptr) return false;
    line->allocator = allocator;
    *out = line;
    return true;
}

void MultitapDelayLine_destroy(MultitapDelayLine* line) {
    if (line == nullptr) return;
    // Copied out first, because the line that holds the pointer is itself released through it.
    memory::Allocator* allocator = line->allocator;
    allocator->free(line->buffer);
    memory::DeleteObject(allocator, line);
}

bool MultitapDelayLine_setMaxLength(MultitapDelayLine* line, int maxLength) {
    if (line == nullptr || maxLength < 0) return false;
    // The buffer never shrinks: a smaller request keeps the old capacity, and maxLength continues
    // to report that.
    if (maxLength > line->maxLength) {
        void* grown = line->allocator->recalloc(line->buffer, static_cast<size_t>(maxLength),
                                                sizeof(float));
        if (grown == nullptr) return false;
        line->buffer = static_cast<float*>(grown);
        line->maxLength = maxLength;
    }
    line->position = 0;
    return true;
}

// Must run before MultitapDelayLine_write for the same block, since position has to mark the end
// of the samples before it. With maxLength 8, position 2, delay 3 and n 4, the index starts at -1,
// wraps to 7 and reads slots 7, 0 and 1; the fourth output is input[0].
void MultitapDelayLine_readDelayed(const MultitapDelayLine* line, const float* input, int n,
                                   int delay, float* output) {
    if (delay < 0) delay = 0;
    if (delay > line->maxLength) delay = line->maxLength;
    const int fromHistory = delay < n ? delay : n;
    // Output i < delay comes from the history, (delay - i) samples back.
    int index = line->position - delay;
    if (index < 0) index += line->maxLength;
    for (int i = 0; i < fromHistory; ++i) {
        output[i] = line->buffer[index];
        if (++index >= line->maxLength) index = 0;
    }
    for (int i = fromHistory; i < n; ++i) output[i] = input[i - delay];
}

void MultitapDelayLine_write(MultitapDelayLine* line, const float* input, int n) {
    const int size = line->maxLength;
    if (size == 0) return;
    int start = 0;
    // With 10 samples and room for 4, start is 6 and samples 6 to 9 are stored.
    if (n > size) start = n - size;  // only the newest samples fit
    for (int i = start; i < n; ++i) {
        line->buffer[line->position] = input[i];
        if (++line->position >= size) line->position = 0;
    }
}

// ---- Sinc tables ----------------------------------------------------------------

namespace {

constexpr int kDefaultTaps = 4;
constexpr int kDefaultPhases = 1024;

// Samples a Hann-windowed sinc with `phases` steps between neighbouring taps. Entry phase + k *
// phases is the weight of tap k, so one phase picks a column of `taps` values. For 4 taps and 1024
// phases the centre is entry 2048, and the sinc crosses zero 1024 entries to either side of it.
void FillSincTable(int taps, int phases, float* values) {
    const int length = taps * phases;
    const int centre = phases * taps / 2;
    for (int i = 0; i < length; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (length - 1));
        double sinc = 1.0;
        // At the centre x is 0 and sin(x) / x would be 0 / 0, so the limit 1 is kept.
        if (i != centre) {
            const double x = M_PI * (i - centre) / phases;
            sinc = std::sin(x) / x;
        }
        values[i] = static_cast<float>(window * sinc);
    }
    // The window spans length - 1 steps and peaks half an entry before the centre, which would
    // leave this value slightly below 1.
    values[centre] = 1.0f;
}

// The table points into this object's own array, so an instance must not be copied or moved.
struct DefaultSincTable {
    float values[kDefaultTaps * kDefaultPhases];
    SincTable table;
    DefaultSincTable() {
        FillSincTable(kDefaultTaps, kDefaultPhases, values);
        table.taps = kDefaultTaps;
        table.phases = kDefaultPhases;
        table.length = kDefaultTaps * kDefaultPhases;
        table.allocator = nullptr;
        table.values = values;
    }
};

void FreeTable(const SincTable* table) {
    // A null allocator marks the shared default table, which no single delay may free.
    if (table == nullptr || table->allocator == nullptr) return;
    memory::Allocator* allocator = table->allocator;
    allocator->free(table->values);
    memory::DeleteObject(allocator, const_cast<SincTable*>(table));
}

}  // namespace

const SincTable* SincTable_Default() {
    // Initialisation of a function-local static is thread-safe, so concurrent first callers get
    // the same table. It is never deleted, which keeps the pointers held by delays valid until the
    // process ends.
    static const DefaultSincTable* const instance = new DefaultSincTable();
    return &instance->table;
}

// ---- SincDelay ------------------------------------------------------------------

bool SincDelay_Create(SincDelay** out, memory::Allocator* allocator) {
    if (out == nullptr) return false;
    if (allocator == nullptr) allocator = memory::DefaultAllocator();
    SincDelay* delay = memory::NewObject<SincDelay>(allocator);
    if (delay == nullptr) return false;
    delay->allocator = allocator;
    *out = delay;
    return true;
}

void SincDelay_Destroy(SincDelay* delay) {
    if (delay == nullptr) return;
    memory::Allocator* allocator = delay->allocator;
    FreeTable(delay->table);
    allocator->free(delay->buffer);
    memory::DeleteObject(allocator, delay);
}

// Can be called again to change the shape. The new table and buffer are obtained before any field
// changes, so a failure leaves the delay's table and sizes as they were.
bool SincDelay_Initialize(SincDelay* delay, int taps, int phases, int maxDelay, int blockSize) {
    if (delay == nullptr) return false;
    if (taps < 4 || taps > 12 || taps % 2 != 0 || phases < 2 || phases > 4096 ||
        phases % 2 != 0 || maxDelay <= 0 || blockSize <= 0) {
        LOG(DEBUG) << __func__ << ": unsupported shape taps=" << taps << " phases=" << phases
                   << " maxDelay=" << maxDelay << " block=" << blockSize;
        return false;
    }
    memory::Allocator* allocator = delay->allocator;
    const SincTable* table = nullptr;
    if (taps == kDefaultTaps && phases == kDefaultPhases) {
        // The default shape costs no table memory, however many delays use it.
        table = SincTable_Default();
    } else if (delay->table != nullptr && delay->table->taps == taps &&
               delay->table->phases == phases) {
        // Same shape as before, so the delay keeps its table. The comparisons with delay->table
        // below stop it from being freed while still in use.
        table = delay->table;
    } else {
        SincTable* own = memory::NewObject<SincTable>(allocator);
        if (own == nullptr) return false;
        own->values = static_cast<float*>(
                allocator->malloc(sizeof(float) * static_cast<size_t>(taps) * phases));
        if (own->values == nullptr) {
            memory::DeleteObject(allocator, own);
            return false;
        }
        own->taps = taps;
        own->phases = phases;
        own->length = taps * phases;
        own->allocator = allocator;
        FillSincTable(taps, phases, own->values);
        table = own;
    }
    // The reads reach taps/2 + 1 samples behind the delayed position, so the
    // circular part holds the maximum delay, a block and the whole tap span.
    const int size = maxDelay + blockSize + taps;
    // The extra taps hold the mirrored start of the buffer. A maximum delay of 100, blocks of 128
    // and 4 taps give a circular size of 232 and 236 allocated samples.
    void* buffer = allocator->recalloc(delay->buffer, static_cast<size_t>(size + taps),
                                       sizeof(float));
    if (buffer == nullptr) {
        if (table != delay->table) FreeTable(table);
        return false;
    }
    // The old table goes only now that nothing can fail any more.
    if (table != delay->table) FreeTable(delay->table);
    delay->table = table;
    delay->buffer = static_cast<float*>(buffer);
    delay->size = size;
    delay->writePosition = 0;
    delay->maxDelay = maxDelay;
    delay->blockSize = blockSize;
    return true;
}

void SincDelay_PushData(SincDelay* delay, const float* input, int n) {
    if (delay == nullptr || delay->buffer == nullptr) return;
    const int taps = delay->table->taps;
    float* buffer = delay->buffer;
    int position = delay->writePosition;
    for (int i = 0; i < n; ++i) {
        buffer[position] = input[i];
        // The first taps samples are written a second time past the circular end, so a read
        // starting at the last index finds its following taps in one contiguous stretch without
        // wrapping.
        if (position < taps) buffer[delay->size + position] = input[i];
        if (++position >= delay->size) position = 0;
    }
    delay->writePosition = position;
}

void SincDelay_DelayInternalBuffer(SincDelay* delay, float* output, int n, float startDelay,
                                   float endDelay) {
    if (delay == nullptr || delay->buffer == nullptr || n <= 0) return;
    const float maxDelay = static_cast<float>(delay->maxDelay);
    // Out-of-range delays would read samples not yet written or overwritten.
    if (!(startDelay >= 0.f)) startDelay = 0.f;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // becomes 0.
    if (!(endDelay >= 0.f)) endDelay = 0.f;
    if (startDelay > maxDelay) startDelay = maxDelay;
    if (endDelay > maxDelay) endDelay = maxDelay;

    const SincTable* table = delay->table;
    const int taps = table->taps;
    const int phases = table->phases;
    const float* values = table->values;
    const float* buffer = delay->buffer;
    const int size = delay->size;

    // Position of tap 0 for the first output. With writePosition 200, n 128, 4 taps and a delay of
    // 10 it is 61, so tap 1 sits on sample 62, which is 10 before the block's first sample at 72.
    // Doubles keep the fraction precise over the block.
    const double base = static_cast<double>(delay->writePosition) - n - taps / 2 + 1 -
                        static_cast<double>(startDelay);
    // A shrinking delay reads faster than one sample per output: from 10 to 6 over 128 samples the
    // rate is 1.03125. The end delay is reached one step past the block, where a next block
    // starting at that delay carries on without a jump.
    const double rate = 1.0 + (static_cast<double>(startDelay) - endDelay) / n;

    // Maps the fraction to a table column, running backwards because a larger fraction moves the
    // weight to the later tap. With 1024 phases, 0 gives 1023, so tap 1 uses entry 2047 next to
    // the peak; 0.5 gives 511. The clamps keep rounding inside the table.
    auto phaseOf = [phases](double frac) {
        int phase = static_cast<int>(std::ceil((1.0 - frac) * phases)) - 1;
        if (phase < 0) phase = 0;
        if (phase > phases - 1) phase = phases - 1;
        return phase;
    };
    // The remainder of a negative number is negative in C++, so one size is added: with size 232,
    // position -5 becomes 227.
    auto wrap = [size](double floorPos) {
        long index = static_cast<long>(floorPos) % size;
        if (index < 0) index += size;
        return static_cast<int>(index);
    };

    // The rate is exactly 1 here, so the fraction and with it the phase stay the same for each
    // output.
    if (startDelay == endDelay && taps == 4) {
        // Constant delay: one set of coefficients for the whole block.
        const double floorPos = std::floor(base);
        const int phase = phaseOf(base - floorPos);
        const float c0 = values[phase];
        const float c1 = values[phase + phases];
        const float c2 = values[phase + 2 * phases];
        const float c3 = values[phase + 3 * phases];
        int index = wrap(floorPos);
        int i = 0;
        // Four outputs at a time while the reads stay inside the buffer; the
        // sums are formed in the same order as below.
        typedef float Lane4 __attribute__((vector_size(16)));
        auto load = [](const float* p) {
            Lane4 v;
            std::memcpy(&v, p, sizeof(v));
            return v;
        };
        while (i < n) {
            // With size 232, index 226 and n 128 the first run is 6 samples, one group of four and
            // two singles; the index then returns to 0 and the second run covers the other 122.
            // The last group's loads reach at most 3 samples past the circular end, which the
            // mirrored part covers.
            int run = size - index;  // samples before the index wraps
            if (run > n - i) run = n - i;
            int k = 0;
            for (; k + 4 <= run; k += 4) {
                const float* x = buffer + index + k;
                const Lane4 y = load(x) * c0 + load(x + 1) * c1 + load(x + 2) * c2 + load(x + 3) * c3;
                std::memcpy(output + i + k, &y, sizeof(y));
            }
            for (; k < run; ++k) {
                const float* x = buffer + index + k;
                output[i + k] = x[0] * c0 + x[1] * c1 + x[2] * c2 + x[3] * c3;
            }
            i += run;
            index += run;
            if (index >= size) index = 0;
        }
        for (; i < n; ++i) {
            const float* x = buffer + index;
            output[i] = x[0] * c0 + x[1] * c1 + x[2] * c2 + x[3] * c3;
            if (++index >= size) index = 0;
        }
        return;
    }
    // General case for a moving delay or more than four taps: position, phase and buffer index are
    // worked out anew for each output.
    for (int i = 0; i < n; ++i) {
        const double position = base + i * rate;
        const double floorPos = std::floor(position);
        const int phase = phaseOf(position - floorPos);
        const float* x = buffer + wrap(floorPos);
        const float* c = values + phase;
        float sum = 0.f;
        for (int k = 0; k < taps; ++k) sum += x[k] * c[k * phases];
        output[i] = sum;
    }
}

void Prefetcher_Clear(Prefetcher* prefetcher) {
    // Only the count is reset; old entries stay in place until new requests overwrite them.
    if (prefetcher != nullptr) prefetcher->count = 0;
}

// The delay pointer is stored without being read, so the delay has to outlive any use of the
// recorded request.
bool SincDelay_Prefetch(const SincDelay* delay, Prefetcher* prefetcher, float delayValue, int n) {
    if (prefetcher == nullptr || prefetcher->count >= Prefetcher::kMaxRequests) return false;
    Prefetcher::Request& request = prefetcher->requests[prefetcher->count++];
    request.delay = delay;
    request.blockSize = n;
    request.delayValue = delayValue;
    return true;
}

}  // namespace sonm
