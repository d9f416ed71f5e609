// The renderer and the plain reference render the benchmark's configurations
// alike: a renderer change that alters the processing (or a reference that
// drifts from it) shows here, not only in the benchmark's printout.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "benchmarks/binaural/runner.h"

namespace bench {
namespace {

TEST(BinauralReferenceTest, RendererMatchesPlainReference) {
    struct Case {
        const char* name;
        int block;
        bool worstCase;
    };
    for (const Case& c : {Case{"default preset", 480, false}, Case{"worst case", 128, true}}) {
        SCOPED_TRACE(c.name);
        auto renderer = MakeDeviceRunner(c.block, c.worstCase);
        auto reference = MakeReferenceRunner(c.block, c.worstCase);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
        std::vector<float> in(6 * c.block), a(2 * c.block), b(2 * c.block);
        double maxDiff = 0, diffSq = 0, levelSq = 0;
        for (int k = 0; k < 150; ++k) {
            for (float& x : in) x = dist(rng);
            ASSERT_TRUE(renderer->Process(in.data(), a.data()));
            ASSERT_TRUE(reference->Process(in.data(), b.data()));
            for (size_t i = 0; i < a.size(); ++i) {
                const double d = double(a[i]) - b[i];
                maxDiff = std::max(maxDiff, std::fabs(d));
                diffSq += d * d;
                levelSq += double(a[i]) * a[i];
            }
        }
        EXPECT_GT(std::sqrt(levelSq / (150.0 * a.size())), 0.05);
        // Rounding apart, the limiter's switch between attack steps and
        // jumping to the peak can turn a tiny difference into a gain step
        // of below one percent for a few samples.
        EXPECT_LT(maxDiff, 0.01);
        EXPECT_LT(std::sqrt(diffSq / levelSq), 5e-4);
    }
}

}  // namespace
}  // namespace bench
