/*
 * Checks the signal helpers on small inputs whose results can be worked out by hand: prime search,
 * decibels, denormal noise, strided vector arithmetic, interleaving, windows and table lookup.
 * Many cases sit at the edges, such as zero lengths, null pointers, ties and the last row or
 * column of a table. Buffers that must stay untouched are filled with a marker value first, so a
 * stray write shows up.
 */
#include "audio/hal/aidl/binaural/dsp_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/hal/aidl/binaural/sonm_status.h"

namespace sonm {
namespace {

TEST(DspUtilsTest, NearestPrime) {
    // 12 is equally far from 11 and 13 and goes to the lower. Inputs below 2 give 2, and large
    // ones stop at 19997.
    struct Case {
        float x;
        int prime;
    } cases[] = {
            {10.f, 11},   {12.f, 11},     {13.f, 13},       {2.f, 2},       {-5.f, 2},
            {3.4f, 3},    {7.4f, 7},      {19997.f, 19997}, {19998.f, 19997}, {25000.f, 19997},
            {1000.f, 997}, {1010.f, 1009}, {19990.f, 19991},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(dsp_findNearestPrimeNumber(c.x), c.prime);
    }
}

TEST(DspUtilsTest, Decibels) {
    // Zero and negative input have no logarithm and give the floor of -100 dB.
    EXPECT_FLOAT_EQ(dsp_linearToDecibels(0.f), -100.f);
    EXPECT_FLOAT_EQ(dsp_linearToDecibels(-1.f), -100.f);
    EXPECT_FLOAT_EQ(dsp_linearToDecibels(1.f), 0.f);
    EXPECT_NEAR(dsp_linearToDecibels(0.5f), -6.0206f, 1e-4);
}

TEST(DspUtilsTest, DenormalNoiseIsTinyNonZeroAndAlternates) {
    std::vector<float> noise(4096);
    DenormalNoise_FillBuffer(static_cast<int>(noise.size()), noise.data());
    for (size_t i = 0; i < noise.size(); ++i) {
        SCOPED_TRACE(i);
        // These bounds lie far above the smallest normal float, about 1.2e-38, so the noise itself
        // is never denormal. Signs alternate, starting with a negative value.
        EXPECT_GE(std::fabs(noise[i]), 1e-18f);
        EXPECT_LT(std::fabs(noise[i]), 1e-16f);
        EXPECT_EQ(std::signbit(noise[i]), i % 2 == 0);
    }
    std::vector<float> dest(4, 1.f);
    // A null pointer on either side must leave the destination as it was.
    DenormalNoise_AddNoiseToBuffer(dest.data(), nullptr, 4);
    DenormalNoise_AddNoiseToBuffer(nullptr, noise.data(), 4);
    EXPECT_EQ(dest, std::vector<float>(4, 1.f));
    // Starting from zero makes the noise visible: added to 1, a value this small would be lost in
    // rounding.
    std::vector<float> zeros(4, 0.f);
    DenormalNoise_AddNoiseToBuffer(zeros.data(), noise.data(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zeros[i], noise[i]);
}

TEST(DspUtilsTest, VectorOperations) {
    const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<float> b = {10, 20, 30, 40, 50, 60, 70};
    // Seven is no multiple of four, so code working in groups of four has to handle a remainder.
    const int n = 7;
    std::vector<float> c(n);
    eigenDSP_vadd(a.data(), 1, b.data(), 1, c.data(), 1, n);
    EXPECT_EQ(c, (std::vector<float>{11, 22, 33, 44, 55, 66, 77}));
    eigenDSP_vsub(a.data(), 1, b.data(), 1, c.data(), 1, n);  // B - A
    EXPECT_EQ(c, (std::vector<float>{9, 18, 27, 36, 45, 54, 63}));
    eigenDSP_vmul(a.data(), 1, b.data(), 1, c.data(), 1, n);
    EXPECT_EQ(c, (std::vector<float>{10, 40, 90, 160, 250, 360, 490}));
    const float s = 2.f;
    eigenDSP_vsmul(a.data(), 1, &s, c.data(), 1, n);
    EXPECT_EQ(c, (std::vector<float>{2, 4, 6, 8, 10, 12, 14}));
    // Scales the first input, then adds the second: 1 * 2 + 10 = 12.
    eigenDSP_vsma(a.data(), 1, &s, b.data(), 1, c.data(), 1, n);
    EXPECT_EQ(c, (std::vector<float>{12, 24, 36, 48, 60, 72, 84}));
    float result = 0.f;
    eigenDSP_dotpr(a.data(), 1, b.data(), 1, &result, n);
    // The squares of 1 to 7 sum to 140, times 10.
    EXPECT_EQ(result, 1400.f);
    eigenDSP_sve(a.data(), 1, &result, n);
    EXPECT_EQ(result, 28.f);
    const float start = 1.f, step = 0.5f;
    eigenDSP_vramp(&start, &step, c.data(), 1, n);
    EXPECT_EQ(c, (std::vector<float>{1, 1.5, 2, 2.5, 3, 3.5, 4}));

    // Strides: every second element of a and b into every third of out.
    std::vector<float> strided(9, -1.f);
    // Reads 1, 3, 5 and 10, 30, 50, and writes to places 0, 3 and 6; the gaps must keep their -1.
    eigenDSP_vadd(a.data(), 2, b.data(), 2, strided.data(), 3, 3);
    EXPECT_EQ(strided, (std::vector<float>{11, -1, -1, 33, -1, -1, 55, -1, -1}));

    // Output aliasing the first input.
    std::vector<float> alias = a;
    eigenDSP_vmul(alias.data(), 1, b.data(), 1, alias.data(), 1, n);
    EXPECT_EQ(alias, (std::vector<float>{10, 40, 90, 160, 250, 360, 490}));

    // n == 0 writes nothing.
    result = -3.f;
    eigenDSP_dotpr(a.data(), 1, b.data(), 1, &result, 0);
    eigenDSP_sve(a.data(), 1, &result, 0);
    // An empty sum leaves the result alone instead of setting it to 0, so callers must not count
    // on a zero.
    EXPECT_EQ(result, -3.f);
    std::vector<float> untouched(3, -1.f);
    eigenDSP_vadd(a.data(), 1, b.data(), 1, untouched.data(), 1, 0);
    eigenDSP_vramp(&start, &step, untouched.data(), 1, 0);
    EXPECT_EQ(untouched, std::vector<float>(3, -1.f));
}

TEST(DspUtilsTest, InterleaveRoundTripAndStatus) {
    std::vector<float> l = {1, 2, 3}, r = {4, 5, 6};
    const float* in[] = {l.data(), r.data()};
    std::vector<float> inter(6);
    EXPECT_EQ(interleave(in, 2, 3, inter.data()), kSonmSuccess);
    EXPECT_EQ(inter, (std::vector<float>{1, 4, 2, 5, 3, 6}));
    std::vector<float> l2(3), r2(3);
    float* out[] = {l2.data(), r2.data()};
    EXPECT_EQ(deinterleave(inter.data(), 2, 3, out), kSonmSuccess);
    EXPECT_EQ(l2, l);
    EXPECT_EQ(r2, r);

    const float* withNull[] = {l.data(), nullptr};
    float* outWithNull[] = {l2.data(), nullptr};
    // A null channel inside a valid array is reported as a failure, while a null array or a count
    // below 1 is an invalid argument.
    EXPECT_EQ(interleave(withNull, 2, 3, inter.data()), kSonmFailure);
    EXPECT_EQ(deinterleave(inter.data(), 2, 3, outWithNull), kSonmFailure);
    EXPECT_EQ(interleave(in, 2, 0, inter.data()), kSonmInvalidArgument);
    EXPECT_EQ(interleave(in, 0, 3, inter.data()), kSonmInvalidArgument);
    EXPECT_EQ(interleave(in, 2, 3, nullptr), kSonmInvalidArgument);
    EXPECT_EQ(interleave(nullptr, 2, 3, inter.data()), kSonmInvalidArgument);
    EXPECT_EQ(deinterleave(nullptr, 2, 3, out), kSonmInvalidArgument);
    EXPECT_EQ(deinterleave(inter.data(), 2, -1, out), kSonmInvalidArgument);
}

TEST(DspUtilsTest, HannWindow) {
    std::vector<float> w(5, -1.f);
    dsp_createHannWindow(5, w.data());
    // The window is symmetric with zeros at both ends: 0.5 - 0.5 * cos(2 pi i / 4) for i = 0..4.
    const std::vector<float> expected = {0.f, 0.5f, 1.f, 0.5f, 0.f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(w[i], expected[i], 1e-6);
    std::vector<float> untouched(2, -1.f);
    dsp_createHannWindow(0, untouched.data());
    EXPECT_EQ(untouched, std::vector<float>(2, -1.f));
}

TEST(DspUtilsTest, BilinearInterpolation) {
    const float row0[] = {0, 10, 20};
    const float row1[] = {100, 110, 120};
    const float* table[] = {row0, row1};
    // x runs over rows and y over columns. For (0.5, 0.5) the rows give 5 and 105, and halfway
    // between them is 55. On the last row or column the next neighbour would lie outside the
    // table.
    struct Case {
        float x, y, value;
    } cases[] = {
            {0, 0, 0},       {0, 1.5f, 15},   {0.5f, 0, 50},  {0.5f, 0.5f, 55},
            {1, 1, 110},     {1, 2, 120},     {0.25f, 2, 45},  // last column: column value
            {1, 0.5f, 105},  // last row: no interpolation across rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_NEAR(dsp_bilinearInterpolation(table, 2, 3, c.x, c.y), c.value, 1e-5);
    }
}

TEST(DspUtilsTest, SurroundingPairSearch) {
    const float grid[] = {0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    // An exact hit returns the same index twice, as 0.5 does with 6 and 6. Values outside the grid
    // return the nearest end twice, and 0.45 falls between entries 5 and 6.
    struct Case {
        float x;
        int below, above;
    } cases[] = {
            {0.1f, 0, 0},   {0.15f, 0, 0},  {0.17f, 0, 1},   {0.45f, 5, 6},
            {0.5f, 6, 6},   {0.95f, 10, 11}, {1.0f, 11, 11}, {3.f, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Starting at -1, which is no valid index, shows that both outputs are written in each
        // case.
        int below = -1, above = -1;
        dsp_findSurroundingPairBinarySearchFloat(grid, 12, 0, 11, c.x, &below, &above);
        EXPECT_EQ(below, c.below);
        EXPECT_EQ(above, c.above);
    }
}

}  // namespace
}  // namespace sonm
