/*
 * Drives the binaural processor with seeded noise and constant signals, and checks status codes,
 * log lines, left/right energy and the values that reach its scene. The tests call Reset first,
 * then set orientation or preset, then process at least one block before reading scene parameters
 * back. EarEnergy is the common driver: it feeds ChannelNoise block by block and returns the
 * energy of each ear. The last test runs the post processor on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/hal/aidl/binaural/binaural_processor_impl.h"
#include "audio/hal/aidl/binaural/sonm_status.h"
#include "audio/hal/aidl/binaural/static_post_processor.h"
#include "audio/hal/aidl/binaural/testing/counting_allocator.h"
#include "platform/logcapture/log_capture.h"

namespace sonm {
namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480;

// Interleaved noise on the given channels only.
std::vector<float> ChannelNoise(int channels, std::initializer_list<int> active, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    // Channels not listed stay at exactly zero, so whatever comes out stems from the active ones.
    std::vector<float> v(static_cast<size_t>(channels) * kBlock, 0.f);
    for (int f = 0; f < kBlock; ++f) {
        for (int ch : active) v[f * channels + ch] = dist(rng);
    }
    return v;
}

// Left and right energy over `blocks` blocks after a short settling time.
std::pair<double, double> EarEnergy(BinauralProcessor& p, int channels, std::initializer_list<int> active,
                                    int blocks = 40) {
    double l = 0, r = 0;
    std::vector<float> out(2 * kBlock);
    for (int b = 0; b < blocks; ++b) {
        // The seed depends on the block number alone, so two calls with one active channel each,
        // such as {0} and {5}, feed the same samples and differ just in the speaker.
        std::vector<float> in = ChannelNoise(channels, active, b + 1);
        EXPECT_EQ(p.ProcessBlock(in.data(), out.data(), kBlock), kSonmSuccess);
        for (int f = 0; f < kBlock; ++f) {
            EXPECT_TRUE(std::isfinite(out[2 * f]) && std::isfinite(out[2 * f + 1]));
            // The first 10 blocks (100 ms at 48 kHz) are checked for finite samples but not
            // summed. A call with 1 or 2 blocks therefore returns {0, 0} and serves to advance the
            // processor.
            if (b >= 10) {
                l += double(out[2 * f]) * out[2 * f];
                r += double(out[2 * f + 1]) * out[2 * f + 1];
            }
        }
    }
    return {l, r};
}

TEST(BinauralProcessorTest, ResetValidatesShape) {
    auto p = CreateBinauralProcessor();
    // One processor goes through all the rows, so the accepted shapes at the end also show that a
    // refused Reset does not block a later one. The block size limit lies between 127 and 128.
    struct Case {
        int rate, channels, block, status;
    } cases[] = {
            {32000, 6, 480, kSonmUnsupportedSampleRate}, {48000, 5, 480, kSonmUnsupportedChannelCount},
            {48000, 13, 480, kSonmUnsupportedChannelCount}, {48000, 6, 127, kSonmBlockSizeMismatch},
            {44100, 6, 128, kSonmSuccess}, {48000, 8, 480, kSonmSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << "/" << c.channels << "/" << c.block);
        EXPECT_EQ(p->Reset(c.rate, c.channels, c.block), c.status);
    }
    EXPECT_EQ(GetLibraryVersionString(), "0.3.1");
}

TEST(BinauralProcessorTest, BlockChecksLogAndRefuse) {
    platform::testing::LogCapture cap;
    auto p = CreateBinauralProcessor();
    std::vector<float> in(6 * kBlock), out(2 * kBlock);
    // Before the first Reset both processing calls refuse, and ProcessBlock also logs at debug
    // level.
    EXPECT_EQ(p->ProcessBlock(in.data(), out.data(), kBlock), kSonmNotInitialized);
    EXPECT_TRUE(cap.Contains("ProcessBlock: processor not initialized!", android::base::DEBUG,
                             "sonm_Vessik"));
    EXPECT_EQ(p->StereoDownmix(in.data(), out.data(), kBlock), kSonmNotInitialized);
    ASSERT_EQ(p->Reset(kRate, 6, kBlock), kSonmSuccess);
    // One frame short of the size given to Reset: the frame count must match exactly, and a
    // smaller block is not accepted.
    EXPECT_EQ(p->ProcessBlock(in.data(), out.data(), 479), kSonmBlockSizeMismatch);
    EXPECT_TRUE(cap.Contains("ProcessBlock: num frames mismatch", android::base::DEBUG));
    EXPECT_EQ(p->ProcessBlock(nullptr, out.data(), kBlock), kSonmInvalidArgument);
}

TEST(BinauralProcessorTest, FiveOneNoiseGivesFiniteStereoWithLateralCues) {
    auto p = CreateBinauralProcessor();
    ASSERT_EQ(p->Reset(kRate, 8, kBlock), kSonmSuccess);
    auto [ll, lr] = EarEnergy(*p, 8, {0});  // front left speaker
    // A factor of 1.3 in energy is about 1.1 dB, a low bar that proves the side and not an exact
    // level.
    EXPECT_GT(ll, 1.3 * lr);
    auto [sl, sr] = EarEnergy(*p, 8, {5});  // right surround
    EXPECT_GT(sr, 1.3 * sl);
    // Channels beyond six are ignored.
    ASSERT_EQ(p->Reset(kRate, 8, kBlock), kSonmSuccess);
    // Of 12 blocks the last two are summed. The Reset before this keeps the tail of the surround
    // noise out of the near-zero bound.
    auto [xl, xr] = EarEnergy(*p, 8, {6, 7}, 12);
    EXPECT_LT(xl + xr, 1e-9);
}

TEST(BinauralProcessorTest, HeadOrientationTurnsTheScene) {
    auto p = std::make_shared<BinauralProcessorImpl>();
    ASSERT_EQ(p->Reset(kRate, 6, kBlock), kSonmSuccess);
    platform::testing::LogCapture cap;
    // The squared length is 1 + 0.01 x 0.01 = 1.0001, so even this small excess over a unit
    // quaternion is refused.
    EXPECT_EQ(p->SetHeadOrientation(1, 0.01f, 0, 0), kSonmInvalidArgument);
    EXPECT_TRUE(cap.Contains("SetHeadOrientation: invalid quaternion!", android::base::DEBUG));
    auto [cl, cr] = EarEnergy(*p, 6, {2});  // centre: balanced
    // 1.5 dB either way allows an energy ratio between about 0.71 and 1.41.
    EXPECT_NEAR(10 * std::log10(cl / cr), 0.0, 1.5);
    // Head turned 90 degrees to the left: the centre speaker is on the right.
    const float h = std::sqrt(0.5f);
    // h = 0.7071 is both the cosine and the sine of 45 degrees, half the turn, which makes this a
    // unit quaternion for 90 degrees about the third axis.
    ASSERT_EQ(p->SetHeadOrientation(h, 0, 0, h), kSonmSuccess);
    auto [tl, tr] = EarEnergy(*p, 6, {2});
    EXPECT_GT(tr, 1.5 * tl);
    ParameterValue v;
    // Scene parameters 25 and 28 hold the first and last quaternion components.
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 28, &v), kSonmSuccess);
    EXPECT_FLOAT_EQ(v.AsFloat(), h);
    EXPECT_EQ(p->SetHeadOrientation(1, 0.01f, 0, 0), kSonmInvalidArgument);
    // One block has to run before the check: a wrongly stored orientation could otherwise still be
    // waiting, and the old value would prove nothing.
    EarEnergy(*p, 6, {2}, 1);
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 28, &v), kSonmSuccess);
    EXPECT_FLOAT_EQ(v.AsFloat(), h);  // the refused orientation changed nothing
    ASSERT_EQ(p->SetHeadOrientation(1, 0, 0, 0), kSonmSuccess);
    EarEnergy(*p, 6, {2}, 1);
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 25, &v), kSonmSuccess);
    EXPECT_FLOAT_EQ(v.AsFloat(), 1.f);
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 28, &v), kSonmSuccess);
    EXPECT_FLOAT_EQ(v.AsFloat(), 0.f);
}

TEST(BinauralProcessorTest, PresetsApplyOnceOnTheNextBlock) {
    auto p = std::make_shared<BinauralProcessorImpl>();
    ASSERT_EQ(p->Reset(kRate, 6, kBlock), kSonmSuccess);
    EXPECT_EQ(p->SetPreset(static_cast<BinauralPresetID>(3)), kSonmFailure);
    platform::testing::LogCapture cap;
    ASSERT_EQ(p->SetPreset(kBinauralPreset1), kSonmSuccess);
    // A repeated preset succeeds but is not logged again, which the count of one below confirms.
    ASSERT_EQ(p->SetPreset(kBinauralPreset1), kSonmSuccess);
    EXPECT_EQ(cap.Count("SetPreset: 1"), 1u);
    // Processing a block is what moves the pending preset into the scene, the sound objects and
    // the post processor.
    EarEnergy(*p, 6, {0}, 1);
    ParameterValue v;
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 12, &v), kSonmSuccess);
    EXPECT_NEAR(v.AsFloat(), -25.f, 1e-3);
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 17, &v), kSonmSuccess);
    EXPECT_NEAR(v.AsFloat(), -40.f, 1e-3);
    ASSERT_EQ(sonm_GetSoundObjectParameter(p->scene(), 2, 6, &v), kSonmSuccess);
    EXPECT_NEAR(v.AsFloat(), 3.f, 1e-3);
    // Object parameter 0 is the azimuth in degrees, negative to the left, here for the front left
    // speaker.
    ASSERT_EQ(sonm_GetSoundObjectParameter(p->scene(), 0, 0, &v), kSonmSuccess);
    EXPECT_FLOAT_EQ(v.AsFloat(), -25.f);
    EXPECT_FLOAT_EQ(p->mainPostProcessor().output_gain_db(), 0.f);
    PEQBand bands[kEqBandCount];
    p->mainPostProcessor().get_eq_bands(bands);
    EXPECT_FLOAT_EQ(bands[3].frequency, 12000.f);
    // A disabled band still carries its frequency, so both fields are checked.
    EXPECT_FALSE(bands[3].enabled);

    // The same preset again raises no flag: a scene change stays.
    ASSERT_EQ(sonm_SetSceneParameter(p->scene(), 12, ParameterValue::Float(-50.f)), kSonmSuccess);
    ASSERT_EQ(p->SetPreset(kBinauralPreset1), kSonmSuccess);
    // The -50 written by hand acts as a marker: if the preset were applied again, this block would
    // put -25 back.
    EarEnergy(*p, 6, {0}, 1);
    ASSERT_EQ(sonm_GetSceneParameter(p->scene(), 12, &v), kSonmSuccess);
    EXPECT_NEAR(v.AsFloat(), -50.f, 1e-3);

    BinauralPreset5p1 a, b;
    EXPECT_EQ(GetBinauralPreset5p1(4, a), kSonmInvalidArgument);
    ASSERT_EQ(GetBinauralPreset5p1(2, a), kSonmSuccess);
    ASSERT_EQ(GetBinauralPreset5p1(2, b), kSonmSuccess);
    EXPECT_TRUE(a == b);
    EXPECT_FLOAT_EQ(a.postGain, 7.7f);
    // One differing enable flag must be enough to make two presets unequal.
    b.bandEnabled[9] = 0;
    EXPECT_FALSE(a == b);
    EXPECT_FLOAT_EQ(GetDefaultPreset5p1().azimuth[5], 112.f);
}

TEST(BinauralProcessorTest, StereoDownmixOfTheCentre) {
    auto p = CreateBinauralProcessor();
    ASSERT_EQ(p->Reset(kRate, 6, kBlock), kSonmSuccess);
    std::vector<float> in(6 * kBlock, 0.f), out(2 * kBlock);
    for (int f = 0; f < kBlock; ++f) in[6 * f + 2] = 1.f;
    ASSERT_EQ(p->StereoDownmix(in.data(), out.data(), kBlock), kSonmSuccess);
    // Centre weight 0.7071 times a 0.5 dB output gain of 1.0593 gives about 0.749.
    const float expected = 0.70710677f * std::pow(10.f, 0.5f / 20.f);
    // Frame 79 is the last one before input frame 0 emerges at frame 80, and the delay starts out
    // empty, hence the exact zero.
    EXPECT_EQ(out[2 * 79], 0.f);  // 80-sample look-ahead
    EXPECT_NEAR(out[2 * 80], expected, 1e-5);
    EXPECT_NEAR(out[2 * 80 + 1], expected, 1e-5);
    EXPECT_NEAR(out[2 * 479 + 1], expected, 1e-5);
}

TEST(BinauralProcessorTest, StereoDownmixMatrix) {
    auto p = CreateBinauralProcessor();
    ASSERT_EQ(p->Reset(kRate, 8, kBlock), kSonmSuccess);
    const float post = std::pow(10.f, 0.5f / 20.f);
    // Expected weights per input channel: the fronts go to their own side at full level, channel 3
    // goes to both at half, the surrounds to their own side at 0.7071, and channels 6 and 7 are
    // dropped.
    struct Row {
        int channel;
        float left, right;
    } rows[] = {
            {0, 1.f, 0.f},         {1, 0.f, 1.f},         {3, 0.5f, 0.5f},
            {4, 0.70710677f, 0.f}, {5, 0.f, 0.70710677f}, {6, 0.f, 0.f},  {7, 0.f, 0.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channel);
        std::vector<float> in(8 * kBlock, 0.f), out(2 * kBlock);
        for (int f = 0; f < kBlock; ++f) in[8 * f + row.channel] = 0.5f;
        // Two blocks: the limiter's look-ahead is filled with this row's input.
        ASSERT_EQ(p->StereoDownmix(in.data(), out.data(), kBlock), kSonmSuccess);
        ASSERT_EQ(p->StereoDownmix(in.data(), out.data(), kBlock), kSonmSuccess);
        // For channel 0 the left value is 0.5 x 1 x 1.0593 = 0.5296. There is no Reset between
        // rows, so the block before this one also flushes the previous row.
        EXPECT_NEAR(out[2 * 200], 0.5f * row.left * post, 1e-5);
        EXPECT_NEAR(out[2 * 200 + 1], 0.5f * row.right * post, 1e-5);
    }
}

TEST(BinauralProcessorTest, ProcessBlockAllocatesNothing) {
    test::CountingAllocator allocator;
    // Must be in place before the processor is created and stay until the inner scope has
    // destroyed it, so that memory is returned to the allocator it came from.
    memory::Allocator* previous = memory::SetDefaultAllocatorForTesting(&allocator);
    {
        auto p = CreateBinauralProcessor();
        ASSERT_EQ(p->Reset(kRate, 6, kBlock), kSonmSuccess);
        ASSERT_EQ(p->SetPreset(kBinauralPreset0), kSonmSuccess);
        EarEnergy(*p, 6, {0, 1, 2, 3, 4, 5}, 2);  // applies the preset
        const int before = allocator.allocations();
        // The vectors inside EarEnergy use the standard allocator and so do not disturb this
        // count.
        EarEnergy(*p, 6, {0, 1, 2, 3, 4, 5}, 20);
        EXPECT_EQ(allocator.allocations(), before);
    }
    memory::SetDefaultAllocatorForTesting(previous);
    EXPECT_EQ(allocator.outstanding(), 0);
}

TEST(StaticPostProcessorTest, BandLimitsAndStatus) {
    StaticPostProcessor post;
    EXPECT_EQ(post.UpdateParameters(1, 1000, 1, 3, true), kSonmNotInitialized);
    EXPECT_EQ(post.Reset(kRate, 80), kSonmInvalidArgument);
    EXPECT_EQ(post.Reset(0, 480), kSonmInvalidArgument);
    ASSERT_EQ(post.Reset(kRate, 480), kSonmSuccess);
    // Each refused row breaks a single limit. Gain passes at 12 dB and fails at 12.5 either way,
    // and the index runs from 0 to 9.
    struct Case {
        int index;
        float fc, q, gain;
        int status;
    } cases[] = {
            {1, 1000, 1, 12, kSonmSuccess},   {1, 1000, 1, 12.5f, kSonmInvalidArgument},
            {1, 1000, 1, -12.5f, kSonmInvalidArgument}, {1, 19000, 1, 0, kSonmInvalidArgument},
            {1, 15, 1, 0, kSonmInvalidArgument}, {1, 1000, 0.2f, 0, kSonmInvalidArgument},
            {-1, 1000, 1, 0, kSonmInvalidArgument}, {10, 1000, 1, 0, kSonmInvalidArgument},
            {0, 100, 1, -6, kSonmSuccess},   {9, 16000, 0.7f, 6, kSonmSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.index << " " << c.fc << " " << c.gain);
        EXPECT_EQ(post.UpdateParameters(c.index, c.fc, c.q, c.gain, true), c.status);
    }
    PEQBand bands[kEqBandCount];
    post.get_eq_bands(bands);
    // Band 1 still holds the accepted 12 dB, so the refused updates that followed left it alone.
    EXPECT_FLOAT_EQ(bands[1].gainDb, 12.f);
    EXPECT_EQ(post.set_eq_bands(bands, 9), kSonmInvalidArgument);
    std::vector<float> l(480), r(480);
    float* buffers[2] = {l.data(), r.data()};
    // The array has just two pointers, so the channel count must be refused before a third is
    // read.
    EXPECT_EQ(post.Process(buffers, 3, 480), kSonmUnsupportedChannelCount);
    EXPECT_EQ(post.Process(buffers, 2, 480), kSonmSuccess);
}

}  // namespace
}  // namespace sonm
