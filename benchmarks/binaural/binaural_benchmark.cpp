// CPU cost of the binaural processor per block at 48 kHz against an
// independent plain implementation of the same processing (the reference,
// plain_reference.cpp). The summary prints each side's per-block p50 and p99,
// the ratio of the p50s and how far the two outputs differ.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "benchmarks/binaural/runner.h"

namespace {

constexpr int kChannels = 6;
constexpr int kDeviceBlock = 480;

// The seed fixes the sequence, so both sides can be fed identical samples. The result is
// interleaved, kChannels values per frame.
std::vector<float> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<float> v(static_cast<size_t>(frames) * kChannels);
    for (float& x : v) x = dist(rng);
    return v;
}

enum class Input { kNoise, kDecayedSilence };

std::unique_ptr<bench::Runner> Make(bool reference, int block, bool worst) {
    return reference ? bench::MakeReferenceRunner(block, worst) : bench::MakeDeviceRunner(block, worst);
}

// Runs `runner` until warm (and, for silence, until its state has decayed).
void Prepare(bench::Runner& runner, Input input, std::vector<float>* out) {
    const int block = runner.Block();
    std::vector<float> noise = Noise(block, 1);
    std::vector<float> silence(noise.size(), 0.f);
    // Fifty blocks are 24000 frames (0.5 s) at block 480, but only 6400 frames (about 0.13 s) at
    // block 128.
    for (int b = 0; b < 50; ++b) runner.Process(noise.data(), out->data());
    if (input == Input::kDecayedSilence) {
        // Five seconds of silence: every tail has died away.
        for (int b = 0; b < 5 * 48000 / block; ++b) runner.Process(silence.data(), out->data());
    }
}

void BM_Processor(benchmark::State& state, bool reference, int block, bool worst, Input input) {
    auto runner = Make(reference, block, worst);
    std::vector<float> out(2 * block);
    Prepare(*runner, input, &out);
    // One block is built before the loop and repeated in each iteration, so generating noise is
    // not timed.
    std::vector<float> in = input == Input::kNoise ? Noise(block, 2)
                                                   : std::vector<float>(block * kChannels, 0.f);
    for (auto _ : state) {
        if (!runner->Process(in.data(), out.data())) state.SkipWithError("ProcessBlock failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames"] = block;
}

BENCHMARK_CAPTURE(BM_Processor, default_preset, false, 480, false, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, default_preset_reference, true, 480, false, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, default_preset_decayed_silence, false, 480, false,
                  Input::kDecayedSilence);
BENCHMARK_CAPTURE(BM_Processor, worst_case_128, false, 128, true, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, worst_case_128_reference, true, 128, true, Input::kNoise);

struct Timing {
    double p50 = 0, p99 = 0, fastestWindow = 0;  // microseconds per block
};

// Takes the samples by value because it sorts them. The window means need the samples in time
// order, so they are computed before the sort. The list must not be empty; 2000 samples give p50
// from index 1000 and p99 from index 1980.
Timing Percentiles(std::vector<double> micros) {
    constexpr size_t kWindow = 20;
    Timing t;
    // Stays at 1e30 when there are fewer than 20 samples; a last window shorter than 20 is left
    // out.
    t.fastestWindow = 1e30;
    for (size_t w = 0; w + kWindow <= micros.size(); w += kWindow) {
        double sum = 0;
        for (size_t i = w; i < w + kWindow; ++i) sum += micros[i];
        t.fastestWindow = std::min(t.fastestWindow, sum / kWindow);
    }
    std::sort(micros.begin(), micros.end());
    t.p50 = micros[micros.size() / 2];
    t.p99 = micros[micros.size() * 99 / 100];
    return t;
}

// Times every block of both sides, one block of each in turn, so that both
// see the same load on the machine.
void TimeBoth(bench::Runner& device, bench::Runner& reference, const std::vector<float>& in,
              int blocks, Timing* d, Timing* r) {
    // Both sides write to this one buffer, so both runners must use the same block size.
    std::vector<float> out(2 * device.Block());
    std::vector<double> dt, rt;
    // Reserving up front keeps reallocation of the result lists out of the measuring loop.
    dt.reserve(blocks);
    rt.reserve(blocks);
    for (int b = 0; b < 50; ++b) {
        device.Process(in.data(), out.data());
        reference.Process(in.data(), out.data());
    }
    using Clock = std::chrono::steady_clock;
    for (int b = 0; b < blocks; ++b) {
        auto t0 = Clock::now();
        device.Process(in.data(), out.data());
        // One clock reading ends the device's interval and starts the reference's.
        auto t1 = Clock::now();
        reference.Process(in.data(), out.data());
        auto t2 = Clock::now();
        dt.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        rt.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    *d = Percentiles(std::move(dt));
    *r = Percentiles(std::move(rt));
}

void Summary(const char* name, int block, bool worst) {
    // Same input through both: the outputs must agree up to rounding.
    auto device = Make(false, block, worst);
    auto reference = Make(true, block, worst);
    double maxDiff = 0, sumSq = 0, level = 0;
    std::vector<float> a(2 * block), b(2 * block);
    for (int k = 0; k < 300; ++k) {
        // Each block gets its own seed, 100 to 399, so the comparison covers 300 different blocks
        // and both runners still see the same one.
        std::vector<float> in = Noise(block, 100 + k);
        device->Process(in.data(), a.data());
        reference->Process(in.data(), b.data());
        for (size_t i = 0; i < a.size(); ++i) {
            const double d = double(a[i]) - b[i];
            maxDiff = std::max(maxDiff, std::fabs(d));
            sumSq += d * d;
            level += double(a[i]) * a[i];
        }
    }
    // Counts both output channels: 300 blocks of 480 frames are 288000 samples.
    const double samples = 300.0 * a.size();

    // New runners, so that the timing starts from the initial state and not from that left by the
    // comparison.
    device = Make(false, block, worst);
    reference = Make(true, block, worst);
    Timing d, r;
    // The block count scales so that each preset times the same 960000 frames (20 s): 2000 blocks
    // of 480 or 7500 blocks of 128.
    TimeBoth(*device, *reference, Noise(block, 7), 2000 * kDeviceBlock / block, &d, &r);
    // Duration of the audio in one block: 10000 us for 480 frames, about 2667 us for 128. Divided
    // by the p50 it gives the real-time factor.
    const double blockMicros = 1e6 * block / 48000.0;
    printf("%s, %d-frame blocks: renderer p50 %.1f us, p99 %.1f us; reference p50 %.1f us, "
           "p99 %.1f us; p50 ratio %.2fx (reference / renderer)\n",
           name, block, d.p50, d.p99, r.p50, r.p99, r.p50 / d.p50);
    printf("    real-time factor at p50 %.1f; fastest 20-block window: renderer %.1f us, "
           "reference %.1f us\n",
           blockMicros / d.p50, d.fastestWindow, r.fastestWindow);
    printf("    over 300 blocks: max |renderer - reference| = %.3g, RMS difference %.3g "
           "(output RMS %.3g)\n",
           maxDiff, std::sqrt(sumSq / samples), std::sqrt(level / samples));

    auto quiet = Make(false, block, worst);
    std::vector<float> out(2 * block);
    // Only the device runner is brought to the decayed state. The second runner below is there
    // because TimeBoth() works on a pair, and its timing is not printed.
    Prepare(*quiet, Input::kDecayedSilence, &out);
    Timing q, unused;
    auto quietRef = Make(true, block, worst);
    TimeBoth(*quiet, *quietRef, std::vector<float>(block * kChannels, 0.f), 500, &q, &unused);
    printf("    renderer after five seconds of silence: p50 %.1f us (%.2fx the noise p50)\n", q.p50,
           q.p50 / d.p50);
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize() removes the flags it knows from argv, so the check after it sees only what is
    // left over.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary("default preset", 480, false);
    Summary("worst case", 128, true);
    return 0;
}
