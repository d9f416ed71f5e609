/*
 * Tests the early response and late field renderers directly, below the scene, by feeding
 * impulses, noise and a sine and measuring arrival times, energy and decay. Each fixture builds a
 * room, a listener and one processor on a counting allocator, and its TearDown destroys the
 * processor before checking that all memory came back. Some tests also read or change processor
 * fields, setting the dirty flag so that the next processAudio call picks the change up. The final
 * test compares the combined image rendering with the same steps made by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/hal/aidl/binaural/sonm_deterministic_source_generator.h"
#include "audio/hal/aidl/binaural/sonm_early_response_processor.h"
#include "audio/hal/aidl/binaural/sonm_late_field_processor.h"
#include "audio/hal/aidl/binaural/testing/counting_allocator.h"

namespace sonm {
namespace {

constexpr float kFs = 48000.f;
constexpr int kBlock = 480;

// Decay times in seconds for the low, middle and high bands.
RoomSubbandT60 T60(float low, float mid, float high) {
    RoomSubbandT60 t;
    t.low = low;
    t.mid = mid;
    t.high = high;
    return t;
}

// Sums over from up to but not including to, and stops at the end of the vector, so a range that
// runs past it is cut short rather than read.
double Energy(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to && i < v.size(); ++i) e += double(v[i]) * v[i];
    return e;
}

// One sound object in preset room 1 with the listener at the centre.
class EarlyResponseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(room_.InitializeWithMetrics(1, T60(0.5f, 0.4f, 0.3f), 1, 0.8f, 0.8f));
        SonmVAMListener_initialize(&listener_, {4.5f, 3.f, 1.5f}, {0, 0, 0});
        ASSERT_TRUE(SonmEarlyResponseProcessor_create(&proc_, &allocator_));
        // The listener, room and source given here stay the same for the whole test unless the
        // test itself moves them.
        ASSERT_TRUE(SonmEarlyResponseProcessor_initialize(proc_, &listener_, &room_, 4, kFs, kBlock,
                                                          source_, {-90, 0, 0}, 0.f, 0.7f));
    }
    void TearDown() override {
        SonmEarlyResponseProcessor_destroy(proc_);
        EXPECT_EQ(allocator_.outstanding(), 0);
    }
    // Renders the input block by block into left/right.
    void Render(const std::vector<float>& input, std::vector<float>* left, std::vector<float>* right,
                bool direct, bool early) {
        left->assign(input.size(), 0.f);
        right->assign(input.size(), 0.f);
        // Whole blocks only: a remainder shorter than kBlock is not rendered and stays zero in
        // both outputs.
        for (size_t s = 0; s + kBlock <= input.size(); s += kBlock) {
            float* const out[2] = {left->data() + s, right->data() + s};
            SonmEarlyResponseProcessor_processAudio(proc_, input.data() + s, out, kBlock, &listener_,
                                                    direct, early, false);
            // Clears the movement flags once a block has seen them, so the following blocks treat
            // the listener as standing still.
            listener_.moved = listener_.rotated = false;
        }
    }

    test::CountingAllocator allocator_;
    SonmRoom room_;
    SonmVAMListener listener_;
    SonmEarlyResponseProcessor* proc_ = nullptr;
    // Same y and z as the listener and 6.5 - 4.5 = 2 m along x, which makes the right ear the near
    // one.
    const geoPoint source_{6.5f, 3.f, 1.5f};  // 2 m to the right
};

TEST_F(EarlyResponseTest, DirectSoundReachesTheNearEarFirstAndLouder) {
    std::vector<float> input(10 * kBlock, 0.f), left, right;
    // The impulse comes after five silent blocks, at sample 2400, so start-up effects are over by
    // then.
    input[5 * kBlock] = 1.f;
    const int before = allocator_.allocations();
    Render(input, &left, &right, true, false);
    EXPECT_EQ(allocator_.allocations(), before);
    // Compares magnitudes, so a negative peak counts too; of equal peaks the first wins.
    auto peakIndex = [](const std::vector<float>& v) {
        size_t best = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
        }
        return best;
    };
    const size_t r = peakIndex(right), l = peakIndex(left);
    // 2 m at 343 m/s is about 280 samples, so the right peak is expected near 2400 + 280 = 2680,
    // within 6 samples.
    const double propagation = 2.0 * kFs / 343.0;
    EXPECT_NEAR(double(r) - 5 * kBlock, propagation, 6.0);
    // Both indices are unsigned, so the difference taken next has a meaning only when the left
    // peak comes later.
    EXPECT_GT(l, r);
    // Arrival difference around a spherical head of radius 0.1054 m for a source at 90 degrees: r
    // / c x (angle + sin angle) = 790 microseconds, about 38 samples. The tolerance is just under
    // 4 samples.
    EXPECT_NEAR(double(l - r) / kFs, 0.1054 / 343 * (M_PI / 2 + 1), 80e-6);
    EXPECT_GT(Energy(right, 0, right.size()), 2 * Energy(left, 0, left.size()));
}

TEST_F(EarlyResponseTest, ReflectionsFadeOutOverOneBlockOnBothEars) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> input(8 * kBlock), left, right;
    for (float& x : input) x = dist(rng);
    Render(input, &left, &right, false, true);
    // Proves that reflections were sounding beforehand; otherwise the fade below would have
    // nothing to fade.
    EXPECT_GT(Energy(left, 7 * kBlock, 8 * kBlock), 0.0);
    proc_->earlyReflectionCount = 0;
    // The count is written straight into the processor, so the flag has to be raised by hand for
    // the geometry to be worked out again.
    proc_->dirty = true;
    std::vector<float> one(input.begin(), input.begin() + kBlock);
    Render(one, &left, &right, false, true);
    // The fading block still sounds, ending near silence on both ears.
    EXPECT_GT(Energy(left, 0, kBlock / 2), 0.0);
    EXPECT_GT(Energy(right, 0, kBlock / 2), 0.0);
    // The last 20 samples must hold under 5 percent of the energy of the first 20. The small
    // constant keeps the strict comparison valid near silence.
    EXPECT_LT(Energy(left, kBlock - 20, kBlock), Energy(left, 0, 20) * 0.05 + 1e-9);
    Render(one, &left, &right, false, true);
    // Exactly zero, not just quiet: after the fade no image is rendered any more, although the
    // input goes on.
    EXPECT_EQ(Energy(left, 0, kBlock), 0.0);
    EXPECT_EQ(Energy(right, 0, kBlock), 0.0);
    for (int i = 0; i < proc_->bundle->mirrorCount; ++i) {
        EXPECT_FALSE(proc_->bundle->mirrors[i]->active) << i;
    }
}

TEST_F(EarlyResponseTest, MovingSourceGlidesWithoutBlockEdgeSteps) {
    const int blocks = 12;
    std::vector<float> input(blocks * kBlock);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::sin(2 * M_PI * 200 * i / kFs);
    std::vector<float> left(input.size(), 0.f), right(input.size(), 0.f);
    float x = 6.5f;
    for (int b = 0; b < blocks; ++b) {
        // 0.02 m per 10 ms block is 2 m/s.
        x += 0.02f;  // constant speed away from the listener
        SonmEarlyResponseProcessor_updateSourcePosition(proc_, {x, 3.f, 1.5f}, {-90, 0, 0}, false);
        float* const out[2] = {left.data() + b * kBlock, right.data() + b * kBlock};
        SonmEarlyResponseProcessor_processAudio(proc_, input.data() + b * kBlock, out, kBlock,
                                                &listener_, true, false, false);
    }
    // Second differences stay small everywhere, edges included.
    double worst = 0;
    // Skips the first four blocks, which contain the onset of the sound at the ear.
    for (size_t i = 4 * kBlock; i + 2 < right.size(); ++i) {
        worst = std::max(worst, std::fabs(double(right[i + 2]) - 2 * right[i + 1] + right[i]));
    }
    // The second difference of a unit sine peaks near the square of its phase step: 0.0262 squared
    // is 0.00069, so the limit is about 0.0011. A jump in delay or gain at a block edge would
    // stand out against that.
    const double scale = 2 * M_PI * 200 / kFs;
    EXPECT_LT(worst, 1.5 * scale * scale + 1e-4);
    const float step = proc_->bundle->direct.previousTotalDelay[1];
    SonmEarlyResponseProcessor_updateSourcePosition(proc_, {x + 0.02f, 3.f, 1.5f}, {-90, 0, 0}, false);
    float* const out[2] = {left.data(), right.data()};
    SonmEarlyResponseProcessor_processAudio(proc_, input.data(), out, kBlock, &listener_, true, false,
                                            false);
    // Another 0.02 m must lengthen the right ear's delay by 0.02 x 48000 / 343 = 2.8 samples,
    // which shows that the delay follows the distance without lag after each block.
    EXPECT_NEAR(proc_->bundle->direct.previousTotalDelay[1] - step, 0.02 * kFs / 343, 0.05);
}

TEST_F(EarlyResponseTest, SettersAndOutsideSourceMovedIn) {
    // 1 dB and -41 dB lie outside the accepted range. The accepted -20 dB is stored as the linear
    // factor 0.1.
    EXPECT_FALSE(SonmEarlyResponseProcessor_setEarlyReflectionInputGain(proc_, 1.f));
    EXPECT_FALSE(SonmEarlyResponseProcessor_setEarlyReflectionInputGain(proc_, -41.f));
    ASSERT_TRUE(SonmEarlyResponseProcessor_setEarlyReflectionInputGain(proc_, -20.f));
    EXPECT_NEAR(proc_->earlyReflectionInputGain, 0.1f, 1e-6);
    // Written directly to the field, so the position is out of bounds in x and y, and on the floor
    // in z, when setRoom examines it.
    proc_->position = {-1.f, 7.f, 0.f};
    ::testing::internal::CaptureStdout();
    // The message goes to standard output, which is why the capture surrounds just this call.
    ASSERT_TRUE(SonmEarlyResponseProcessor_setRoom(proc_, &room_));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("LOGGING: SonmEarlyResponseProcessor_setRoom: Source at position x = "
                           "-1.000000, y = 7.000000, z = 0.000000 is outside of the room and will "
                           "be moved to be inside of the room.\n"),
              std::string::npos)
            << printed;
    EXPECT_NE(printed.find("New source position is x = 0.010000, y = 5.940000, z = 0.010000\n"),
              std::string::npos)
            << printed;
    // The corrected position must reach the direct source as well: y = 7 is pulled back to 5.94,
    // 99 percent of the 6 m depth.
    EXPECT_FLOAT_EQ(proc_->bundle->direct.position.y, 5.94f);
}

class LateFieldTest : public ::testing::Test {
  protected:
    // Takes the place of SetUp because each test chooses its own room preset, block size and decay
    // times. It has to be called before Response, which relies on block_.
    void Start(int preset, int block, RoomSubbandT60 t) {
        ASSERT_TRUE(room_.InitializeWithMetrics(preset, t, 1, 0.8f, 0.8f));
        ASSERT_TRUE(SonmLateFieldProcessor_create(&late_, &allocator_));
        ASSERT_TRUE(SonmLateFieldProcessor_initialize(late_, &listener_, &room_, kFs, block));
        block_ = block;
    }
    void TearDown() override {
        SonmLateFieldProcessor_destroy(late_);
        EXPECT_EQ(allocator_.outstanding(), 0);
    }
    // Impulse response of the late field, `blocks` long.
    void Response(int blocks, std::vector<float>* left, std::vector<float>* right) {
        left->assign(blocks * block_, 0.f);
        right->assign(blocks * block_, 0.f);
        std::vector<float> in(block_, 0.f);
        for (int b = 0; b < blocks; ++b) {
            // The impulse is the first sample of block 0; this clears it again for the later
            // blocks, and the other samples are zero throughout.
            in[0] = b == 0 ? 1.f : 0.f;
            float* const out[2] = {left->data() + b * block_, right->data() + b * block_};
            SonmLateFieldProcessor_processAudioBinaural(late_, in.data(), out);
        }
    }

    test::CountingAllocator allocator_;
    SonmRoom room_;
    SonmVAMListener listener_;
    SonmLateFieldProcessor* late_ = nullptr;
    int block_ = 0;
};

TEST_F(LateFieldTest, PrimeLinesChunksAndDecayAtTheRoomsRate) {
    Start(1, 480, T60(0.6f, 0.6f, 0.6f));
    FeedbackDelayNetwork* fdn = late_->fdn;
    int shortest = fdn->lines[0].delay;
    for (const FDNDelayLine& line : fdn->lines) shortest = std::min(shortest, line.delay);
    // A chunk may be no longer than the shortest delay line, or the network would need feedback
    // samples that the same chunk has yet to produce.
    EXPECT_EQ(fdn->chunkSize, std::min(shortest, 480));
    EXPECT_LT(fdn->chunkSize, 480);  // this room processes each block in several chunks
    int smallestDelay = 1000;
    for (int i = 0; i < kFdnLineCount; ++i) {
        // Searches all lines and both ears; the starting value of 1000 is merely an upper bound to
        // begin from.
        smallestDelay = std::min({smallestDelay, fdn->pinhead->delay[i][0], fdn->pinhead->delay[i][1]});
    }
    EXPECT_EQ(smallestDelay, 1);

    const int before = allocator_.allocations();
    std::vector<float> left, right;
    const int blocks = 200;  // 2 s
    Response(blocks, &left, &right);
    EXPECT_EQ(allocator_.allocations(), before);
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
    // Energy over 0.1 s windows 0.3 s apart falls by about 60 dB x 0.3/0.6.
    const size_t w = 4800;
    // The windows cover 0.2 to 0.3 s and 0.5 to 0.6 s. With a decay of 60 dB in 0.6 s, the later
    // one should be 30 dB lower.
    const double e1 = Energy(left, 9600, 9600 + w) + Energy(right, 9600, 9600 + w);
    const double e2 = Energy(left, 24000, 24000 + w) + Energy(right, 24000, 24000 + w);
    ASSERT_GT(e1, 0.0);
    EXPECT_NEAR(10 * std::log10(e2 / e1), -30.0, 8.0);
}

TEST_F(LateFieldTest, LosslessApartFromLineFilters) {
    Start(1, 480, T60(0.6f, 0.6f, 0.6f));
    // Identity line filters: the network keeps its energy.
    iirCoeffs unit;
    unit.b0 = 1.f;
    iirCoeffs filters[kFdnLineCount];
    for (iirCoeffs& f : filters) f = unit;
    // The line lengths stay as they were, so the filters are the one thing that differs from the
    // decaying network.
    ASSERT_TRUE(late_->fdn->UpdateFDNParameters(late_->lengths, filters, kFdnLineCount, 480));
    std::vector<float> left, right;
    Response(300, &left, &right);
    const size_t w = 9600;
    // The windows begin 100000 samples, about 2.1 s, apart. With the room's 0.6 s decay the level
    // would drop by some 208 dB in that time, so staying within 1.5 dB shows that the feedback
    // itself loses nothing.
    const double e1 = Energy(left, 24000, 24000 + w) + Energy(right, 24000, 24000 + w);
    const double e2 = Energy(left, 124000, 124000 + w) + Energy(right, 124000, 124000 + w);
    ASSERT_GT(e1, 0.0);
    EXPECT_NEAR(10 * std::log10(e2 / e1), 0.0, 1.5);
}

TEST_F(LateFieldTest, GainRampsAndRefusedShapes) {
    Start(0, 256, T60(0.3f, 0.3f, 0.3f));
    SonmLateFieldProcessor_setGain(late_, -12.f);
    EXPECT_NEAR(late_->fdn->gain, std::pow(10.f, -12.f / 20.f), 1e-6);
    // Setting the gain changes the target (-12 dB is 0.251) while the last applied gain stays at 1
    // until audio is rendered. The ramp between the two avoids a step in level.
    EXPECT_EQ(late_->fdn->previousGain, 1.f);
    std::vector<float> left, right;
    Response(2, &left, &right);
    EXPECT_EQ(late_->fdn->previousGain, late_->fdn->gain);
    EXPECT_FALSE(SonmLateFieldProcessor_setEnvelopment(late_, 1.5f));
    EXPECT_TRUE(SonmLateFieldProcessor_setEnvelopment(late_, 0.f));
    FeedbackDelayNetwork* fdn = late_->fdn;
    // One line short: the network accepts its full number of lines and nothing less.
    EXPECT_FALSE(fdn->UpdateFDNParameters(late_->lengths, late_->lineFilters, 15, 256));
    EXPECT_FALSE(fdn->Initialize(&listener_, late_->lengths, late_->lineFilters, 16, 256, 32000.f, 1.f));
    SonmLateFieldProcessor* other = nullptr;
    ASSERT_TRUE(SonmLateFieldProcessor_create(&other, nullptr));
    EXPECT_FALSE(SonmLateFieldProcessor_initialize(other, &listener_, &room_, 0.f, 256));
    EXPECT_FALSE(SonmLateFieldProcessor_initialize(other, &listener_, &room_, kFs, 0));
    // Neither Initialize attempt succeeded, so this destroys a processor that was created but
    // never initialized.
    SonmLateFieldProcessor_destroy(other);
}

}  // namespace
}  // namespace sonm

namespace sonm {
namespace {

// Image sources rendered four at a time give exactly the samples of
// rendering them one by one.
TEST(ImageBatchTest, MatchesSourceBySourceRendering) {
    SonmRoom room;
    ASSERT_TRUE(room.InitializeWithMetrics(1, T60(0.5f, 0.4f, 0.3f), 1, 0.8f, 0.8f));
    SonmVAMListener listener;
    SonmVAMListener_initialize(&listener, {4.5f, 3.f, 1.5f}, {0, 0, 0});
    // Two processors with the same settings: the first goes through processAudio, the second
    // through the separate steps. Every change has to be made to both, or their histories drift
    // apart.
    SonmEarlyResponseProcessor* procs[2];
    for (auto*& p : procs) {
        ASSERT_TRUE(SonmEarlyResponseProcessor_create(&p, nullptr));
        ASSERT_TRUE(SonmEarlyResponseProcessor_initialize(p, &listener, &room, 6, kFs, kBlock,
                                                          {6.f, 4.f, 1.2f}, {-120, 0, 0}, 0.4f, 0.7f));
    }
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> in(kBlock), a[2], b[2];
    for (int block = 0; block < 12; ++block) {
        SCOPED_TRACE(block);
        for (float& x : in) x = dist(rng);
        if (block == 5) {
            // Move the source and change the count: ramps, fades and new images.
            for (auto* p : procs) {
                SonmEarlyResponseProcessor_updateSourcePosition(p, {5.f, 2.f, 1.6f}, {30, 10, 0}, true);
                p->earlyReflectionCount = 3;
            }
        }
        for (auto* v : {&a[0], &a[1], &b[0], &b[1]}) v->assign(kBlock, 0.f);
        float* const outA[2] = {a[0].data(), a[1].data()};
        SonmEarlyResponseProcessor_processAudio(procs[0], in.data(), outA, kBlock, &listener, false,
                                                true, false);
        // The same steps with one source at a time.
        SonmEarlyResponseProcessor* p = procs[1];
        ObjectRenderMetaData metadata;
        SonmDeterministicSourceGenerator_updateSourceListenerGeometry(
                listener.position, p->bundle, p->room, kFs, p->earlyReflectionCount, p->size,
                p->offAxis, p->decorrelation, p->earlyReflectionInputGain);
        p->pipeline->computeSpatialParameters(p->bundle, &listener, metadata);
        // processAudio is not used on this processor, so its dirty flag is cleared by hand once
        // the geometry is up to date.
        p->dirty = false;
        // The input must be in the delay line before any image is rendered, since RenderSource is
        // given no input of its own and reads from there.
        SincDelay_PushData(p->pipeline->delay, in.data(), kBlock);
        float* const outB[2] = {b[0].data(), b[1].data()};
        for (int i = 0; i < p->bundle->mirrorCount; ++i) {
            SonmVirtualSource* image = p->bundle->mirrors[i];
            // The images add up in the same two output buffers, which were zeroed at the start of
            // the block.
            if (image->active) p->pipeline->RenderSource(&listener, image, false, metadata, outB, kBlock);
        }
        // Runs after rendering, so that an image on its way out still sounds in this block.
        p->pipeline->updateInactiveSources(metadata, &listener, p->bundle);
        // Exact equality with no tolerance, so the two paths must also agree in rounding.
        ASSERT_EQ(a[0], b[0]);
        ASSERT_EQ(a[1], b[1]);
        procs[0]->dirty = true;  // both sides update their geometry every block
    }
    // Guards against a hollow pass in which both sides agree because both are silent.
    EXPECT_GT(Energy(a[0], 0, kBlock), 0.0);
    for (auto* p : procs) SonmEarlyResponseProcessor_destroy(p);
}

}  // namespace
}  // namespace sonm
