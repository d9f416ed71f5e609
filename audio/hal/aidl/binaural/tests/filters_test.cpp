/*
 * Checks the filter designers and the filters that run their coefficients. Designs are judged by
 * evaluating the transfer function in double at chosen frequencies, with no audio involved;
 * processing is judged by running seeded noise or an impulse. The filters share one order of
 * calls: create, set coefficients or initialise, process, destroy. In the active filters a change
 * travels through a target and a newTarget flag, which processing uses up by ramping.
 * Filter-to-filter comparisons are exact, while checks against formulas allow a tolerance.
 */
#include "audio/hal/aidl/binaural/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

constexpr float kFs = 48000.f;

// Evaluates the transfer function on the unit circle, with z1 standing for z^-1, so it is 1 at DC
// and -1 at Nyquist. The feedback terms are added in the denominator, so a1 and a2 are the values
// a filter subtracts when it runs. An exact zero gives minus infinity, which still passes a
// less-than check.
double MagnitudeDb(const iirCoeffs& c, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    const std::complex<double> num = double(c.b0) + double(c.b1) * z1 + double(c.b2) * z1 * z1;
    const std::complex<double> den = 1.0 + double(c.a1) * z1 + double(c.a2) * z1 * z1;
    return 20.0 * std::log10(std::abs(num / den));
}

double MagnitudeDb(const OnePoleOneZeroCoeffs& c, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    return 20.0 * std::log10(std::abs((double(c.b0) + double(c.b1) * z1) / (1.0 + double(c.a1) * z1)));
}

std::vector<float> Noise(int n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.f, 1.f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(AllocatorTest, RecallocGrowsAndZeroes) {
    memory::Allocator allocator;
    auto* p = static_cast<float*>(allocator.malloc(4 * sizeof(float)));
    for (int i = 0; i < 4; ++i) p[i] = 7.f;
    // The old pointer is given up here, so p must take the result. The four 7s must not survive:
    // unlike realloc, the whole new block reads as zero, not just the added part.
    p = static_cast<float*>(allocator.recalloc(p, 64, sizeof(float)));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0.f);
    EXPECT_EQ(allocator.recalloc(nullptr, static_cast<size_t>(-1), 16), nullptr);
    allocator.free(p);
}

// Peak gain of the cookbook's constant-skirt band-pass (Q) for a bandwidth
// in octaves: 1/Q = 2 sinh(ln 2 / 2 * BW * w0 / sin w0).
double SkirtBandPassPeakDb(double bw, double f, double fs) {
    // For bw 0.5 at 3000 Hz and 48 kHz, w0 is 0.3927 and w0 / sin w0 is 1.026, so the sinh
    // argument is 0.1778, 1/Q is 0.3575 and the peak is Q = 2.80, about 8.93 dB.
    const double w0 = 2 * M_PI * f / fs;
    return 20 * std::log10(1 / (2 * std::sinh(std::log(2.0) / 2 * bw * w0 / std::sin(w0))));
}

// Cookbook (RBJ audio-EQ) designs checked against the published responses:
// gains at DC, Nyquist and the centre frequency that the formulas guarantee.
TEST(BiquadDesignTest, MatchesCookbookResponses) {
    // In the band-pass rows a gainDb of 0 expects a 0 dB peak, while a gainDb of 3 expects the
    // skirt form, with q read as a bandwidth in octaves. Shelf midpoints sit at half the gain in
    // dB, so 9 gives 4.5.
    struct Case {
        const char* name;
        int type;
        float q, f, gainDb;
        double probeHz, expectedDb;
    } cases[] = {
            {"low-pass DC", kBiquadLowPass, 0.7071f, 1000, 0, 0.0, 0.0},
            {"low-pass at f0 = Q", kBiquadLowPass, 2.0f, 1000, 0, 1000, 20 * std::log10(2.0)},
            {"high-pass Nyquist", kBiquadHighPass, 0.7071f, 1000, 0, 24000, 0.0},
            {"high-pass at f0 = Q", kBiquadHighPass, 0.5f, 3000, 0, 3000, 20 * std::log10(0.5)},
            {"band-pass 0 dB peak", kBiquadBandPass, 1.0f, 2000, 0, 2000, 0.0},
            {"band-pass skirt form peak = Q", kBiquadBandPass, 0.5f, 3000, 3, 3000,
             SkirtBandPassPeakDb(0.5, 3000, kFs)},
            {"band-pass skirt form DC", kBiquadBandPass, 0.5f, 3000, 3, 0, -200.0},
            {"notch at f0", kBiquadNotch, 2.0f, 4000, 0, 3999.999, -200.0},
            {"notch DC", kBiquadNotch, 2.0f, 4000, 0, 0, 0.0},
            {"peaking boost at f0", kBiquadPeaking, 1.0f, 1000, 6, 1000, 6.0},
            {"peaking cut at f0", kBiquadPeaking2, 4.0f, 8000, -12, 8000, -12.0},
            {"peaking DC", kBiquadPeaking, 1.0f, 1000, 6, 0, 0.0},
            {"low shelf DC", kBiquadLowShelf, 1.0f, 500, 9, 0, 9.0},
            {"low shelf midpoint", kBiquadLowShelf, 1.0f, 500, 9, 500, 4.5},
            {"low shelf Nyquist", kBiquadLowShelf, 1.0f, 500, 9, 24000, 0.0},
            {"high shelf Nyquist", kBiquadHighShelf, 0.5f, 5000, -6, 24000, -6.0},
            {"high shelf midpoint", kBiquadHighShelf, 0.5f, 5000, -6, 5000, -3.0},
            {"high shelf DC", kBiquadHighShelf, 0.5f, 5000, -6, 0, 0.0},
            {"near-field 0 dB flat", kBiquadNearFieldPeak, 0.7071256f, 998.59375f, 0, 3000, 0.0},
            {"near-field DC", kBiquadNearFieldPeak, 0.84f, 851, 5.14f, 0, 0.0},
            {"near-field Nyquist cut", kBiquadNearFieldPeak, 0.84f, 851, 5.14f, 24000, -5.14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iirCoeffs out;
        ASSERT_TRUE(generateBiquadCoeffs(c.type, c.q, c.f, c.gainDb, kFs, &out));
        const double db = MagnitudeDb(out, c.probeHz, kFs);
        // An expectedDb of -200 marks a null and is not a value to hit. Rounded float coefficients
        // may leave the null at a finite depth, so anything under -60 dB counts.
        if (c.expectedDb < -100) {
            EXPECT_LT(db, -60.0);
        } else {
            EXPECT_NEAR(db, c.expectedDb, 0.02);
        }
        EXPECT_TRUE(SonmIIR_stabilityCheck(out));
    }
}

TEST(BiquadDesignTest, CoefficientsAgreeWithNormalisedCookbookForm) {
    // Independent evaluation of the cookbook's b/a0 form in double.
    const double fs = 44100, f = 1500, q = 0.9, gain = 4.5;
    const double w0 = 2 * M_PI * f / fs, cs = std::cos(w0), sn = std::sin(w0), alpha = sn / (2 * q);
    // A is the square root of the linear gain: 4.5 dB gives 10^0.1125 = 1.296, and the gain at the
    // centre is A squared = 1.679, which is 4.5 dB again. Dividing by a0 makes the leading
    // denominator coefficient 1, which the record does not store.
    const double A = std::pow(10, gain / 40);
    const double a0 = 1 + alpha / A;
    const double peak[5] = {(1 + alpha * A) / a0, -2 * cs / a0, (1 - alpha * A) / a0, -2 * cs / a0,
                            (1 - alpha / A) / a0};
    iirCoeffs out;
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadPeaking, q, f, gain, fs, &out));
    const float got[5] = {out.b0, out.b1, out.b2, out.a1, out.a2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], peak[i], 1e-6) << i;
}

TEST(BiquadDesignTest, RefusedInputs) {
    iirCoeffs sentinel{1, 2, 3, 4, 5};
    // One record goes through three refusals, and a single memcmp covers them: zero Q, a frequency
    // above the 24 kHz Nyquist limit and a zero sample rate must leave the caller's coefficients
    // as they were.
    iirCoeffs out = sentinel;
    EXPECT_FALSE(generateBiquadCoeffs(kBiquadPeaking, 0.f, 1000, 0, kFs, &out));
    EXPECT_FALSE(generateBiquadCoeffs(kBiquadPeaking, 1.f, 30000, 0, kFs, &out));
    EXPECT_FALSE(generateBiquadCoeffs(kBiquadPeaking, 1.f, 1000, 0, 0.f, &out));
    EXPECT_EQ(std::memcmp(&out, &sentinel, sizeof(out)), 0);
    // An unknown design clears the record.
    EXPECT_FALSE(generateBiquadCoeffs(42, 1.f, 1000, 0, kFs, &out));
    EXPECT_EQ(out.b0, 0.f);
    EXPECT_EQ(out.a2, 0.f);
}

TEST(BiquadDesignTest, StabilityCheckAndPreWarp) {
    // The braces fill b0, b1, b2, a1, a2, and the poles are the roots of z^2 + a1 z + a2. So -1.8
    // and 0.81 factor into (z - 0.9)^2, while a2 = 1.5 alone puts a pair at radius 1.22.
    EXPECT_TRUE(SonmIIR_stabilityCheck({1, 0, 0, 0, 0}));
    EXPECT_TRUE(SonmIIR_stabilityCheck({1, 0, 0, -1.8f, 0.81f}));  // double pole at 0.9
    EXPECT_TRUE(SonmIIR_stabilityCheck({1, 0, 0, 0, 1.0f}));       // poles on the circle
    EXPECT_FALSE(SonmIIR_stabilityCheck({1, 0, 0, -2.2f, 1.21f}));  // double pole at 1.1
    EXPECT_FALSE(SonmIIR_stabilityCheck({1, 0, 0, 0, 1.5f}));
    // The result is an angular frequency: 96000 tan(0.06545) is about 6292 rad/s, a little above
    // the unwarped 2 pi 1000 = 6283.
    EXPECT_NEAR(SonmIIR_CalculatePreWarpedFrequency(kFs, 1000),
                2 * kFs * std::tan(M_PI * 1000 / kFs), 1e-2);
}

TEST(ShelfDesignTest, HighShelfFirstOrder) {
    OnePoleOneZeroCoeffs c;
    ASSERT_TRUE(TripleShelfFilter_DesignHighShelf(kFs, &c, 5500, -8));
    EXPECT_NEAR(MagnitudeDb(c, 0, kFs), 0.0, 1e-4);
    EXPECT_NEAR(MagnitudeDb(c, kFs / 2, kFs), -8.0, 1e-3);
    OnePoleOneZeroCoeffs untouched{9, 9, 9};
    EXPECT_FALSE(TripleShelfFilter_DesignHighShelf(kFs, &untouched, 0, -8));
    EXPECT_FALSE(TripleShelfFilter_DesignHighShelf(kFs, &untouched, 24001, -8));
    EXPECT_FALSE(TripleShelfFilter_DesignHighShelf(0, &untouched, 1000, -8));
    EXPECT_EQ(untouched.b0, 9.f);
}

TEST(ShelfDesignTest, ThreeBandLimitsAndResponse) {
    // The limits themselves are accepted, 12 dB for the low gain and 24 dB for the high one, and
    // 0.1 dB more is refused. A zero crossover, one above Nyquist or a swapped pair is refused
    // too, but 500 and 550 are far enough apart.
    struct Case {
        float low, mid, high, lowX, highX;
        bool ok;
    } cases[] = {
            {-12, 0, 24, 500, 5000, true},   {12, 0, -24, 500, 5000, true},
            {-12.1f, 0, 0, 500, 5000, false}, {0, 0, 24.1f, 500, 5000, false},
            {0, 0, -24.1f, 500, 5000, false}, {0, 0, 0, 5000, 500, false},
            {0, 0, 0, 0, 5000, false},       {0, 0, 0, 500, 24001, false},
            {-3, -1, -6, 500, 550, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.low << "/" << c.mid << "/" << c.high << " " << c.lowX
                                        << "-" << c.highX);
        iirCoeffs out{1, 2, 3, 4, 5};
        EXPECT_EQ(TripleShelfFilter_DesignWithParameters(kFs, &out, c.low, c.mid, c.high, c.lowX,
                                                         c.highX),
                  c.ok);
        // The low and high gains hold to 0.01 dB at DC and Nyquist even when the crossovers are
        // close. On refusal the prefilled record must survive.
        if (c.ok) {
            EXPECT_NEAR(MagnitudeDb(out, 0, kFs), c.low, 0.01);
            EXPECT_NEAR(MagnitudeDb(out, kFs / 2, kFs), c.high, 0.01);
        } else {
            EXPECT_EQ(out.b0, 1.f);
        }
    }
    iirCoeffs out;
    // The middle gain needs crossovers far apart to show clearly. 1000 Hz is the geometric mean of
    // 100 and 10000, a decade from each, and the outer bands still justify a tolerance as wide as
    // 0.3 dB.
    ASSERT_TRUE(TripleShelfFilter_DesignWithParameters(kFs, &out, -6, -3, -10, 100, 10000));
    EXPECT_NEAR(MagnitudeDb(out, 1000, kFs), -3.0, 0.3);
}

TEST(ActiveBiquadTest, RampEndsExactlyOnTargetThenHoldsConstant) {
    test::CountingAllocator allocator;
    ActiveBiquadFilterMono* ramped = nullptr;
    ActiveBiquadFilterMono* reference = nullptr;
    ASSERT_TRUE(ActiveBiquadFilterMono_create(&ramped, &allocator));
    ASSERT_TRUE(ActiveBiquadFilterMono_create(&reference, &allocator));
    iirCoeffs from, to;
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadLowPass, 0.7f, 500, 0, kFs, &from));
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadPeaking, 2.f, 3000, 9, kFs, &to));
    ActiveBiquadFilterMono_setCoeffs(ramped, from);
    // The order matters: setCoeffs fixes the value the ramp starts from, and setNewTargets then
    // asks for a move that the next processed buffer carries out.
    ActiveBiquadFilterMono_setNewTargets(ramped, to);

    const int n = 64;
    std::vector<float> impulse(n, 0.f);
    impulse[0] = 1.f;
    // Read after both create calls, so an equal count later means that processing and coefficient
    // changes took no memory.
    const int before = allocator.allocations();
    ActiveBiquadFilterMono_processBuffer(ramped, impulse.data(), n);
    EXPECT_EQ(impulse[0], from.b0);  // the ramp starts on the current value
    // A sum of 64 rounded steps could end slightly off the target, and that error would stay in
    // later buffers, so the comparison is bitwise.
    EXPECT_EQ(std::memcmp(&ramped->current, &to, sizeof(to)), 0);
    EXPECT_FALSE(ramped->newTarget);

    // The next buffer runs with the target held constant.
    ActiveBiquadFilterMono_setCoeffs(reference, to);
    // The ramped filter has history from the impulse and the reference has none. With the state
    // copied, only the coefficients could still make the outputs differ.
    std::memcpy(reference->state, ramped->state, sizeof(reference->state));
    std::vector<float> a = Noise(n), b = a;
    ActiveBiquadFilterMono_processBuffer(ramped, a.data(), n);
    ActiveBiquadFilterMono_processBuffer(reference, b.data(), n);
    EXPECT_EQ(a, b);
    EXPECT_EQ(allocator.allocations(), before);
    ActiveBiquadFilterMono_destroy(ramped);
    ActiveBiquadFilterMono_destroy(reference);
    EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(ActiveBiquadTest, MultiChannelRampsEachChannelOnce) {
    ActiveBiquadFilterMultiChannel* filter = nullptr;
    ASSERT_TRUE(ActiveBiquadFilterMultiChannel_create(&filter, 4, nullptr));
    EXPECT_FALSE(ActiveBiquadFilterMultiChannel_setNumChannels(filter, 5));
    ASSERT_TRUE(ActiveBiquadFilterMultiChannel_setNumChannels(filter, 2));
    iirCoeffs to;
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadHighPass, 0.7f, 200, 0, kFs, &to));
    ActiveBiquadFilterMultiChannel_setNewTargets(filter, to);
    std::vector<float> buf = Noise(32);
    // The last argument picks the channel. Each channel has its own current coefficients and flag,
    // so channel 1, run later, still makes its own ramp instead of jumping to a target that
    // channel 0 has reached.
    ActiveBiquadFilterMultiChannel_processBuffer(filter, buf.data(), 32, 0);
    EXPECT_FALSE(filter->channels[0].newTarget);
    EXPECT_TRUE(filter->channels[1].newTarget);  // still pending until it runs
    EXPECT_EQ(std::memcmp(&filter->channels[0].current, &to, sizeof(to)), 0);
    ActiveBiquadFilterMultiChannel_processBuffer(filter, buf.data(), 32, 1);
    EXPECT_EQ(std::memcmp(&filter->channels[1].current, &to, sizeof(to)), 0);
    // A new channel count raises every channel's flag.
    ASSERT_TRUE(ActiveBiquadFilterMultiChannel_setNumChannels(filter, 3));
    for (int ch = 0; ch < 3; ++ch) EXPECT_TRUE(filter->channels[ch].newTarget) << ch;
    ActiveBiquadFilterMultiChannel_reset(filter);
    EXPECT_EQ(filter->channels[0].state[0], 0.f);
    ActiveBiquadFilterMultiChannel_destroy(filter);
}

TEST(PoleZeroTest, RampReachesTargetAndStaticMatches) {
    ActivePoleZeroFilterMono* active = nullptr;
    StaticPoleZeroFilter* fixed = nullptr;
    ASSERT_TRUE(ActivePoleZeroFilterMono_create(&active, nullptr));
    ASSERT_TRUE(StaticPoleZeroFilter_create(&fixed, nullptr));
    OnePoleOneZeroCoeffs c;
    ASSERT_TRUE(TripleShelfFilter_DesignHighShelf(kFs, &c, 2000, -10));
    ActivePoleZeroFilterMono_setCoeffs(active, c);
    std::vector<float> a = Noise(100);
    // This buffer uses up any pending ramp, so the next one runs on constant coefficients, which
    // is the condition for matching the static filter.
    ActivePoleZeroFilterMono_processBuffer(active, a.data(), 100);
    EXPECT_EQ(std::memcmp(&active->current, &c, sizeof(c)), 0);
    StaticPoleZeroFilter_setCoeffs(fixed, c);
    // The static filter keeps a separate state for each channel. Seeding slot 47 and then
    // processing channel 47 continues the same signal history, without which the first outputs
    // would differ.
    fixed->state[47] = active->state;
    std::vector<float> x = Noise(100, 3), y = x;
    ActivePoleZeroFilterMono_processBuffer(active, x.data(), 100);
    StaticPoleZeroFilter_processBuffer(fixed, y.data(), 100, 47);
    EXPECT_EQ(x, y);
    ActivePoleZeroFilterMono_destroy(active);
    StaticPoleZeroFilter_destroy(fixed);
}

TEST(BatchedBiquadTest, FusedCascadeEqualsSectionBySection) {
    // Two identical sets of filters; one runs fused, the other section by
    // section, for an odd number of mixed sections.
    struct Set {
        ActiveBiquadFilterMono* mono = nullptr;
        ActiveBiquadFilterMultiChannel* multi = nullptr;
        StaticBiquadFilter* fixed = nullptr;
    } sets[2];
    iirCoeffs c1, c2, c3;
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadPeaking, 1.f, 1000, 6, kFs, &c1));
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadLowShelf, 1.f, 200, -4, kFs, &c2));
    ASSERT_TRUE(generateBiquadCoeffs(kBiquadHighPass, 0.7f, 80, 0, kFs, &c3));
    BatchedBiquadFilter batches[2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(ActiveBiquadFilterMono_create(&sets[s].mono, nullptr));
        ASSERT_TRUE(ActiveBiquadFilterMultiChannel_create(&sets[s].multi, 2, nullptr));
        ASSERT_TRUE(StaticBiquadFilter_create(&sets[s].fixed, 2, nullptr));
        ActiveBiquadFilterMono_setCoeffs(sets[s].mono, c1);
        ActiveBiquadFilterMultiChannel_setCoeffs(sets[s].multi, c2);
        StaticBiquadFilter_setCoeffs(sets[s].fixed, c3);
        // The five sections mix filter kinds and take channels out of order. A batch works on the
        // filters it is given, not on copies: a target set later on the mono filter shows up in
        // HasPendingRamp, so the filters must outlive its use.
        ASSERT_TRUE(batches[s].AddSection(sets[s].mono));
        ASSERT_TRUE(batches[s].AddSection(sets[s].multi, 1));
        ASSERT_TRUE(batches[s].AddSection(sets[s].fixed, 0));
        ASSERT_TRUE(batches[s].AddSection(sets[s].fixed, 1));
        ASSERT_TRUE(batches[s].AddSection(sets[s].multi, 0));
        EXPECT_FALSE(batches[s].AddSection(sets[s].multi, 2));
    }
    // Filter state carries over between blocks, so a state left wrong by one path shows in the
    // next block even if the samples matched. Block 2 covers the return to constant coefficients
    // after the ramp.
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        if (block == 1) {
            // A pending ramp takes the per-section path in both.
            for (auto& set : sets) ActiveBiquadFilterMono_setNewTargets(set.mono, c3);
            EXPECT_TRUE(batches[0].HasPendingRamp());
        }
        std::vector<float> a = Noise(257, block), b = a;
        batches[0].ProcessBuffer(a.data(), 257);
        batches[1].ProcessBufferUnfused(b.data(), 257);
        EXPECT_EQ(a, b);
    }
    for (auto& set : sets) {
        ActiveBiquadFilterMono_destroy(set.mono);
        ActiveBiquadFilterMultiChannel_destroy(set.multi);
        StaticBiquadFilter_destroy(set.fixed);
    }
}

TEST(AllPassTest, BlockProcessingMatchesSampleRecursionInAnyChunking) {
    const int N = 7;
    const float g = 0.6f;
    AllPassFilterBlockProcessing* filter = nullptr;
    ASSERT_TRUE(AllPassFilterBlockProcessing_create(&filter, nullptr));
    ASSERT_TRUE(AllPassFilterBlockProcessing_initialize(filter, N, g));
    std::vector<float> x = Noise(100);
    // Reference: w[n] = x[n] - g w[n-N], y[n] = g w[n] + w[n-N].
    std::vector<float> w(x.size()), expected(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        // Samples before the start count as zero. With these values y[0] = 0.6 x[0], and at n = 7
        // w is x[7] - 0.6 x[0], so y[7] = 0.6 x[7] + 0.64 x[0].
        const float delayed = n >= N ? w[n - N] : 0.f;
        w[n] = x[n] - g * delayed;
        expected[n] = g * w[n] + delayed;
    }
    std::vector<float> y = x;
    // The chunks add up to 100. A chunk of 7 fills exactly one delay period, while 20 and 69 need
    // delayed samples that were written earlier in the same call.
    const int chunks[] = {3, 20, 7, 1, 69};  // shorter and longer than N
    int offset = 0;
    for (int chunk : chunks) {
        AllPassFilterBlockProcessing_processBuffer(filter, y.data() + offset, chunk);
        offset += chunk;
    }
    for (size_t n = 0; n < x.size(); ++n) EXPECT_NEAR(y[n], expected[n], 1e-6) << n;

    // Re-initialising with a shorter length keeps the memory.
    const float kept = filter->memory[0];
    ASSERT_TRUE(AllPassFilterBlockProcessing_initialize(filter, 5, 0.3f));
    EXPECT_EQ(filter->memory[0], kept);
    EXPECT_FALSE(AllPassFilterBlockProcessing_initialize(filter, 0, 0.3f));
    AllPassFilterBlockProcessing_destroy(filter);
}

TEST(NestedAllPassTest, InitializeRefusesAndClears) {
    NestedAllPassFilter* filter = nullptr;
    ASSERT_TRUE(NestedAllPassFilter_Create(&filter, nullptr));
    // Gains of exactly 0 and 1 are refused, as are a zero length and stage counts of 0 and 4. The
    // arrays hold three entries, so a count of 4 must be turned down before a fourth is read.
    struct Case {
        const char* name;
        int stages;
        float gains[3];
        int lengths[3];
    } cases[] = {
            {"gain 1", 3, {0.5f, 1.f, 0.25f}, {563, 353, 157}},
            {"gain 0", 2, {0.f, 0.5f, 0.f}, {563, 353, 0}},
            {"length 0", 3, {0.5f, 0.5f, 0.25f}, {563, 0, 157}},
            {"four stages", 4, {0.5f, 0.5f, 0.25f}, {563, 353, 157}},
            {"no stage", 0, {0.5f, 0.5f, 0.25f}, {563, 353, 157}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float good[3] = {0.5f, 0.5f, 0.25f};
        const int lengths[3] = {563, 353, 157};
        // A good set is loaded before each bad one, because otherwise the zeros found afterwards
        // could be left over from the previous case.
        ASSERT_TRUE(NestedAllPassFilter_Initialize(filter, 3, good, lengths));
        EXPECT_FALSE(NestedAllPassFilter_Initialize(filter, c.stages, c.gains, c.lengths));
        // All three slots are checked whatever the stage count, so nothing of the good set may
        // remain, even in a stage the bad call did not use.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(filter->gains[k], 0.f);
            EXPECT_EQ(filter->lengths[k], 0);
        }
    }
    NestedAllPassFilter_Destroy(filter);
}

TEST(NestedAllPassTest, PreservesEnergyOfAnImpulse) {
    NestedAllPassFilter* filter = nullptr;
    ASSERT_TRUE(NestedAllPassFilter_Create(&filter, nullptr));
    const float gains[3] = {0.5f, 0.5f, 0.25f};
    const int lengths[3] = {563, 353, 157};
    ASSERT_TRUE(NestedAllPassFilter_Initialize(filter, 3, gains, lengths));
    // An all-pass has gain 1 at every frequency, so by Parseval's theorem its impulse response
    // carries energy 1. The buffer must be long enough for the tail to fade, since whatever falls
    // beyond it is missing from the sum.
    std::vector<float> x(200000, 0.f);
    x[0] = 1.f;
    NestedAllPassFilter_ProcessBuffer(filter, x.data(), static_cast<int>(x.size()));
    double energy = 0;
    for (float v : x) energy += double(v) * v;
    EXPECT_NEAR(energy, 1.0, 1e-3);
    EXPECT_FLOAT_EQ(x[0], 0.5f);  // direct path g0 * x
    NestedAllPassFilter_Destroy(filter);
}

}  // namespace
}  // namespace sonm
