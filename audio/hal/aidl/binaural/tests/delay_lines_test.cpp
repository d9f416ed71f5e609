/*
 * Checks three delay lines: a plain one with a single tap, one that reads the current block
 * together with stored history, and a fractional one that interpolates with a windowed sinc table.
 * Small cases are worked out by hand, while the fractional line is compared with a delayed sine
 * and with a direct per-sample sum over the full input history. A counting allocator shows that
 * pushing and reading allocate nothing and that destroying a line returns its memory.
 */
#include "audio/hal/aidl/binaural/delay_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/hal/aidl/binaural/simple_delay.h"
#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

TEST(SimpleDelayTest, TapAtFullCapacityAndInPlaceBuffer) {
    test::CountingAllocator allocator;
    SimpleDelay* delay = nullptr;
    ASSERT_TRUE(SimpleDelay_create(&delay, &allocator));
    ASSERT_TRUE(SimpleDelay_setLength(delay, 5));
    EXPECT_TRUE(delay->lengthChanged);
    EXPECT_EQ(delay->capacity, 5);
    for (int i = 1; i <= 12; ++i) SimpleDelay_pushSample(delay, static_cast<float>(i));
    // After twelve pushes the five slots hold 8 to 12, and the tap gives the oldest of them.
    EXPECT_EQ(SimpleDelay_tap(delay), 8.f);  // pushed exactly 5 pushes before the next

    // A shorter length keeps the capacity; taps come from `length` pushes ago.
    ASSERT_TRUE(SimpleDelay_setLength(delay, 2));
    EXPECT_EQ(delay->capacity, 5);
    // The last two values pushed are 11 and 12, so a length of 2 taps 11.
    EXPECT_EQ(SimpleDelay_tap(delay), 11.f);
    EXPECT_FALSE(SimpleDelay_setLength(delay, 0));

    // Taken after the setup calls, so the comparison below covers delayBuffer alone.
    const int before = allocator.allocations();
    std::vector<float> buf = {100, 101, 102, 103};
    SimpleDelay_delayBuffer(delay, buf.data(), buf.data(), 4);
    // The two stored values come out first, then the first two inputs. With one buffer for both
    // sides, each input has to be read before its place is overwritten.
    EXPECT_EQ(buf, (std::vector<float>{11, 12, 100, 101}));
    EXPECT_EQ(allocator.allocations(), before);
    SimpleDelay_destroy(delay);
    EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(MultitapDelayLineTest, ReadsAcrossBlocksAndZeroesOnGrowth) {
    MultitapDelayLine* line = nullptr;
    ASSERT_TRUE(MultitapDelayLine_create(&line, nullptr));
    ASSERT_TRUE(MultitapDelayLine_setMaxLength(line, 4));
    std::vector<float> block1 = {1, 2, 3, 4, 5, 6}, block2 = {7, 8, 9, 10, 11, 12};
    std::vector<float> out(6);
    // The read takes the current block as an argument and comes before its write. A delay of 3
    // therefore starts with three samples of history, still zero here, and goes on with 1, 2, 3
    // from the block.
    MultitapDelayLine_readDelayed(line, block1.data(), 6, 3, out.data());
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 1, 2, 3}));
    MultitapDelayLine_write(line, block1.data(), 6);
    MultitapDelayLine_readDelayed(line, block2.data(), 6, 3, out.data());
    EXPECT_EQ(out, (std::vector<float>{4, 5, 6, 7, 8, 9}));
    // A delay equal to the maximum length must still work: it reaches back to 3, the oldest of the
    // four samples that have to be kept.
    MultitapDelayLine_readDelayed(line, block2.data(), 6, 4, out.data());
    EXPECT_EQ(out, (std::vector<float>{3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(MultitapDelayLine_setMaxLength(line, 8));
    MultitapDelayLine_readDelayed(line, block2.data(), 6, 2, out.data());
    // Had the history survived the growth, the first two values would be 5 and 6. Since block2 was
    // never written, 7 still comes from the argument.
    EXPECT_EQ(out, (std::vector<float>{0, 0, 7, 8, 9, 10}));
    MultitapDelayLine_destroy(line);
}

TEST(SincDelayTest, InitializeRefusesUnsupportedShapes) {
    SincDelay* delay = nullptr;
    ASSERT_TRUE(SincDelay_Create(&delay, nullptr));
    // Accepted tap counts are 4, 6 and 12, against 2, 5 and 14 refused. For phases, 2 and 4096
    // pass while 0, 1023 and 4098 do not, and a maximum delay or block of 0 is refused.
    struct Case {
        int taps, phases, maxDelay, block;
        bool ok;
    } cases[] = {
            {4, 1024, 100, 32, true}, {12, 4096, 100, 32, true}, {6, 2, 10, 1, true},
            {2, 1024, 100, 32, false}, {5, 1024, 100, 32, false}, {14, 1024, 100, 32, false},
            {4, 1023, 100, 32, false}, {4, 4098, 100, 32, false}, {4, 0, 100, 32, false},
            {4, 1024, 0, 32, false},  {4, 1024, 100, 0, false},
    };
    // One object goes through all the cases, so Initialize must also cope with being called again
    // after a success or a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << "x" << c.phases << " " << c.maxDelay << "/"
                                        << c.block);
        EXPECT_EQ(SincDelay_Initialize(delay, c.taps, c.phases, c.maxDelay, c.block), c.ok);
    }
    SincDelay_Destroy(delay);
}

TEST(SincDelayTest, SharedTableShape) {
    const SincTable* table = SincTable_Default();
    ASSERT_EQ(table->length, 4096);
    // The centre is checked apart from the formula below, where x would be 0 and sin(x) / x
    // undefined.
    EXPECT_EQ(table->values[2048], 1.0f);
    EXPECT_EQ(table->values[0], 0.0f);
    for (int i : {100, 1000, 1500, 3000, 4000}) {
        // Index i covers -2 pi up to just under 2 pi, four zero-crossing intervals of 1024 entries
        // each, and the Hann factor brings the ends to zero.
        const double x = i * M_PI / 1024 - 2 * M_PI;
        const double expected = (0.5 - 0.5 * std::cos(2 * M_PI * i / 4095)) * std::sin(x) / x;
        EXPECT_NEAR(table->values[i], expected, 1e-6) << i;
    }
    SincDelay* a = nullptr;
    SincDelay* b = nullptr;
    ASSERT_TRUE(SincDelay_Create(&a, nullptr));
    ASSERT_TRUE(SincDelay_Create(&b, nullptr));
    ASSERT_TRUE(SincDelay_Initialize(a, 4, 1024, 100, 16));
    ASSERT_TRUE(SincDelay_Initialize(b, 4, 1024, 50, 16));
    // The maximum delays differ but taps and phases agree, so both must point at the same table,
    // which for 4 x 1024 is the default one.
    EXPECT_EQ(a->table, b->table);
    EXPECT_EQ(a->table, table);
    SincDelay_Destroy(a);
    SincDelay_Destroy(b);
}

// Runs a sine through the delay block by block and compares with the sine
// evaluated at the delayed time.
double MaxErrorForDelay(int taps, int phases, float startDelay, float endDelay, int blocks) {
    SincDelay* delay = nullptr;
    // ASSERT macros need a void function, so a failed setup returns an error too large for any
    // tolerance.
    if (!SincDelay_Create(&delay, nullptr)) return 1e9;
    const int block = 64;
    if (!SincDelay_Initialize(delay, taps, phases, 200, block)) return 1e9;
    // 500 Hz at 48 kHz, which is 96 samples per period.
    const double w = 2 * M_PI * 500 / 48000;
    std::vector<float> in(block), out(block);
    double maxError = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < block; ++i) in[i] = static_cast<float>(std::sin(w * (b * block + i)));
        // The block is pushed before it is read, so a delay of 0 gives back the block itself.
        SincDelay_PushData(delay, in.data(), block);
        SincDelay_DelayInternalBuffer(delay, out.data(), block, startDelay, endDelay);
        // Five blocks are 320 samples, beyond the 200-sample maximum delay, so later reads no
        // longer touch the silence before the first push.
        if (b < 5) continue;  // let the buffer fill
        for (int i = 0; i < block; ++i) {
            // The delay moves evenly and would reach endDelay at the first sample after the block:
            // from 20 to 21.5, sample 63 is at about 21.48.
            const double d = startDelay + (endDelay - startDelay) * i / double(block);
            const double expected = std::sin(w * (b * block + i - d));
            maxError = std::max(maxError, std::fabs(out[i] - expected));
        }
    }
    SincDelay_Destroy(delay);
    return maxError;
}

TEST(SincDelayTest, FractionalDelaysReproduceDelayedSine) {
    struct Case {
        int taps, phases;
        float start, end;
    } cases[] = {
            {4, 1024, 10.f, 10.f},   {4, 1024, 37.25f, 37.25f}, {4, 1024, 20.f, 21.5f},
            {8, 512, 12.75f, 12.75f}, {12, 4096, 150.f, 149.f},  {4, 1024, 0.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps " << c.start << "->" << c.end);
        const double error = MaxErrorForDelay(c.taps, c.phases, c.start, c.end, 12);
        EXPECT_LT(error, 0.03);
        RecordProperty("max_error", std::to_string(error));
    }
}

// The read written out sample by sample: output i sums, over the taps, the
// input at (pushed - n - taps/2 + 1 - delay + i * rate) rounded down, plus k,
// times the table at phase ceil((1 - frac) * phases) - 1 plus k * phases.
// The constant 4-tap path (coefficients once per block, four outputs at a
// time) and the moving-delay path must both give this, also where the
// circular buffer wraps.
TEST(SincDelayTest, BlockReadsMatchThePerSampleFormula) {
    // Blocks of 61 and 13 leave one sample over after groups of four, while 64 leaves none, so
    // both endings of the four-at-a-time path are run.
    struct Case {
        int taps, phases, block;
        float start, end;
    } cases[] = {
            {4, 1024, 61, 37.3f, 37.3f}, {4, 1024, 64, 2.f, 2.f},    {4, 1024, 13, 99.99f, 99.99f},
            {4, 1024, 61, 20.f, 24.6f},  {6, 256, 32, 10.5f, 10.5f}, {12, 4096, 17, 80.2f, 60.1f},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps, block " << c.block << ", " << c.start
                                        << "->" << c.end);
        SincDelay* delay = nullptr;
        ASSERT_TRUE(SincDelay_Create(&delay, nullptr));
        ASSERT_TRUE(SincDelay_Initialize(delay, c.taps, c.phases, 100, c.block));
        const float* table = delay->table->values;
        std::vector<float> history, in(c.block), out(c.block);
        for (int b = 0; b < 40; ++b) {  // the write position wraps several times
            for (float& x : in) x = dist(rng);
            history.insert(history.end(), in.begin(), in.end());
            SincDelay_PushData(delay, in.data(), c.block);
            SincDelay_DelayInternalBuffer(delay, out.data(), c.block, c.start, c.end);
            const double pushed = static_cast<double>(history.size());
            // A growing delay makes the read advance by less than one sample per output: 20 to
            // 24.6 over 61 samples gives about 0.925. A constant delay gives exactly 1.
            const double rate = 1.0 + (static_cast<double>(c.start) - c.end) / c.block;
            for (int i = 0; i < c.block; ++i) {
                const double position = pushed - c.block - c.taps / 2 + 1 - c.start + i * rate;
                const double first = std::floor(position);
                // In the first case, sample 0 of block 0 has position -38.3, so first is -39, the
                // fraction 0.7 and the phase ceil(307.2) - 1 = 307. The fraction is below 1, which
                // keeps the phase within 0..phases - 1.
                const int phase = static_cast<int>(std::ceil((1.0 - (position - first)) * c.phases)) - 1;
                float expected = 0.f;
                for (int k = 0; k < c.taps; ++k) {
                    const long at = static_cast<long>(first) + k;
                    // Positions before the first push count as silence.
                    const float x = at >= 0 ? history[at] : 0.f;
                    expected += x * table[phase + k * c.phases];
                }
                ASSERT_NEAR(out[i], expected, 1e-6f) << "block " << b << " sample " << i;
            }
        }
        SincDelay_Destroy(delay);
    }
}

TEST(SincDelayTest, ImpulseAtWholeDelayAndClampedDelays) {
    test::CountingAllocator allocator;
    SincDelay* delay = nullptr;
    ASSERT_TRUE(SincDelay_Create(&delay, &allocator));
    ASSERT_TRUE(SincDelay_Initialize(delay, 4, 1024, 40, 16));
    const int before = allocator.allocations();
    std::vector<float> in(16, 0.f), out(16);
    in[0] = 1.f;
    SincDelay_PushData(delay, in.data(), 16);
    SincDelay_DelayInternalBuffer(delay, out.data(), 16, 5.f, 5.f);
    int peak = 0;
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    }
    EXPECT_EQ(peak, 5);
    // A whole delay has phase 1023, so the impulse meets table entry 2047, right beside the peak
    // at 2048. The result is close to 1 but not exact, hence the tolerance.
    EXPECT_NEAR(out[5], 1.f, 0.01);
    // Beyond the maximum the read stays inside the written history.
    std::fill(in.begin(), in.end(), 0.f);
    SincDelay_PushData(delay, in.data(), 16);
    // Both delays lie outside 0..40, one on each side. Only finite output is asked for, not
    // particular values.
    SincDelay_DelayInternalBuffer(delay, out.data(), 16, 1e6f, -5.f);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(allocator.allocations(), before);

    Prefetcher prefetcher;
    EXPECT_TRUE(SincDelay_Prefetch(delay, &prefetcher, 5.f, 16));
    // A 16-sample read at delay 5 is expected to leave a single entry.
    EXPECT_EQ(prefetcher.count, 1);
    Prefetcher_Clear(&prefetcher);
    EXPECT_EQ(prefetcher.count, 0);
    SincDelay_Destroy(delay);
    EXPECT_EQ(allocator.outstanding(), 0);
}

}  // namespace
}  // namespace sonm
