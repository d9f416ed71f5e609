/*
 * Checks the look-ahead limiter by feeding it synthetic stereo signals and comparing the output
 * with values worked out by hand. The fixture builds a fresh limiter for each test, Run() streams
 * whole blocks through it, and the tests then look at peak gain, the 80-sample delay, in-place use
 * and argument checks. Limiter state carries over from block to block, so blocks must be fed in
 * order.
 */
#include "audio/hal/aidl/binaural/sonm_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

constexpr int kBlock = 480;

class LimiterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SonmLimiter_create(&limiter_, &allocator_));
        ASSERT_TRUE(SonmLimiter_initialize(limiter_, kBlock, 48000, 2, 0.98f, 1.f));
    }
    void TearDown() override { SonmLimiter_destroy(limiter_); }

    // Processes the two channels block by block and returns the outputs.
    std::vector<std::vector<float>> Run(const std::vector<float>& left,
                                        const std::vector<float>& right) {
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
        // Only whole blocks are processed: samples after the last full block would stay zero in
        // the result, so the tests use multiples of kBlock. right must be at least as long as
        // left.
        for (size_t start = 0; start + kBlock <= left.size(); start += kBlock) {
            const float* in[] = {left.data() + start, right.data() + start};
            float* o[] = {out[0].data() + start, out[1].data() + start};
            SonmLimiter_processBufferMultichannel(limiter_, in, o);
        }
        return out;
    }

    test::CountingAllocator allocator_;
    SonmLimiter* limiter_ = nullptr;
};

TEST_F(LimiterTest, ImpulseAfterSilenceLeavesEightySamplesLaterAtThreshold) {
    std::vector<float> left(4 * kBlock, 0.f), right(4 * kBlock, 0.f);
    // Sample 990, thirty samples into the third block; its delayed copy is due at 1070, still
    // inside that block (960 to 1439).
    const int at = 2 * kBlock + 30;
    right[at] = -1.f;  // the peak of either channel drives both
    // The vectors in Run() use the standard allocator, so this count moves only if processing
    // itself allocates through allocator_.
    const int before = allocator_.allocations();
    auto out = Run(left, right);
    EXPECT_EQ(allocator_.allocations(), before);
    EXPECT_NEAR(out[1][at + 80], -0.98f * 0.999f, 1e-4);
    for (size_t i = 0; i < out[1].size(); ++i) {
        if (static_cast<int>(i) != at + 80) {
            EXPECT_EQ(out[1][i], 0.f) << i;
        }
    }
}

TEST_F(LimiterTest, QuietSignalPassesDelayed) {
    std::vector<float> left(3 * kBlock), right(3 * kBlock);
    for (size_t i = 0; i < left.size(); ++i) {
        // The 0.97 peak stays below the 0.98 threshold, so the gain must remain exactly 1; this is
        // what allows the exact comparison below.
        left[i] = 0.97f * static_cast<float>(std::sin(0.01 * i));
        right[i] = -0.5f * static_cast<float>(std::cos(0.03 * i));
    }
    auto out = Run(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        const float l = i >= 80 ? left[i - 80] : 0.f;
        const float r = i >= 80 ? right[i - 80] : 0.f;
        ASSERT_EQ(out[0][i], l) << i;
        ASSERT_EQ(out[1][i], r) << i;
    }
}

TEST_F(LimiterTest, LoudSignalIsHeldBelowThresholdAndInPlaceMatches) {
    std::vector<float> left(6 * kBlock), right(6 * kBlock);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = 3.f * static_cast<float>(std::sin(0.05 * i));
        right[i] = 0.2f * left[i];
    }
    auto out = Run(left, right);
    for (size_t i = kBlock; i < left.size(); ++i) {
        ASSERT_LE(std::fabs(out[0][i]), 0.98f + 1e-4f) << i;
    }
    // A second limiter working in place gives the same samples.
    SonmLimiter* inPlace = nullptr;
    ASSERT_TRUE(SonmLimiter_create(&inPlace, nullptr));
    ASSERT_TRUE(SonmLimiter_initialize(inPlace, kBlock, 48000, 2, 0.98f, 1.f));
    // Run() has to come first, because this loop overwrites left and right with the limited
    // samples.
    for (size_t start = 0; start < left.size(); start += kBlock) {
        float* io[] = {left.data() + start, right.data() + start};
        SonmLimiter_processBufferMultichannel(inPlace, io, io);
    }
    EXPECT_EQ(left, out[0]);
    EXPECT_EQ(right, out[1]);
    SonmLimiter_destroy(inPlace);
}

TEST_F(LimiterTest, InitializeRefusesBadShapes) {
    // The look-ahead is 80 samples, so a block of 80 is refused while 81 passes below; likewise 10
    // channels fail and 9 pass.
    EXPECT_FALSE(SonmLimiter_initialize(limiter_, 80, 48000, 2, 0.98f, 1.f));
    EXPECT_FALSE(SonmLimiter_initialize(limiter_, 480, 48000, 10, 0.98f, 1.f));
    EXPECT_FALSE(SonmLimiter_initialize(limiter_, 480, 0, 2, 0.98f, 1.f));
    ASSERT_TRUE(SonmLimiter_initialize(limiter_, 81, 44100, 9, 0.5f, 10.f));
    EXPECT_EQ(limiter_->lookAhead, 80);
    EXPECT_FLOAT_EQ(limiter_->attack, 0.1175031f);
    EXPECT_NEAR(limiter_->release, 1 - std::exp(-1000.0 / (10 * 44100.0)), 1e-7);
    EXPECT_EQ(limiter_->envelope, 0.5f);
    EXPECT_EQ(limiter_->gain, 1.f);
}

}  // namespace
}  // namespace sonm
