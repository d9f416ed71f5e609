// CPU cost of the binaural processor per 480-frame block at 48 kHz, against a
// plain scalar build of the same code (the reference), with the ratio, the
// real-time factor and the largest output difference printed at the end.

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

std::vector<float> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    std::vector<float> v(static_cast<size_t>(frames) * kChannels);
    for (float& x : v) x = dist(rng);
    return v;
}

enum class Input { kNoise, kDecayedSilence };

std::unique_ptr<bench::Runner> Make(bool scalar, int block, bool worst) {
    return scalar ? bench::MakeScalarRunner(block, worst) : bench::MakeDeviceRunner(block, worst);
}

// Runs `runner` until warm (and, for silence, until its state has decayed).
void Prepare(bench::Runner& runner, Input input, std::vector<float>* out) {
    const int block = runner.Block();
    std::vector<float> noise = Noise(block, 1);
    std::vector<float> silence(noise.size(), 0.f);
    for (int b = 0; b < 50; ++b) runner.Process(noise.data(), out->data());
    if (input == Input::kDecayedSilence) {
        // Five seconds of silence: every tail has died away.
        for (int b = 0; b < 5 * 48000 / block; ++b) runner.Process(silence.data(), out->data());
    }
}

void BM_Processor(benchmark::State& state, bool scalar, int block, bool worst, Input input) {
    auto runner = Make(scalar, block, worst);
    std::vector<float> out(2 * block);
    Prepare(*runner, input, &out);
    std::vector<float> in = input == Input::kNoise ? Noise(block, 2)
                                                   : std::vector<float>(block * kChannels, 0.f);
    for (auto _ : state) {
        if (!runner->Process(in.data(), out.data())) state.SkipWithError("ProcessBlock failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames"] = block;
}

BENCHMARK_CAPTURE(BM_Processor, default_preset, false, 480, false, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, default_preset_scalar_ref, true, 480, false, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, default_preset_decayed_silence, false, 480, false,
                  Input::kDecayedSilence);
BENCHMARK_CAPTURE(BM_Processor, worst_case_128, false, 128, true, Input::kNoise);
BENCHMARK_CAPTURE(BM_Processor, worst_case_128_scalar_ref, true, 128, true, Input::kNoise);

// Time of one block in microseconds, scaled to 480 frames: the fastest of
// several windows, so that other work on the machine does not count.
double MeasureMicros(bench::Runner& runner, const std::vector<float>& in, int blocks) {
    std::vector<float> out(2 * runner.Block());
    constexpr int kWindows = 20;
    const int perWindow = std::max(1, blocks / kWindows);
    double best = 1e30;
    for (int w = 0; w < kWindows; ++w) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < perWindow; ++b) runner.Process(in.data(), out.data());
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count() / perWindow);
    }
    return best * kDeviceBlock / runner.Block();
}

void Summary(const char* name, int block, bool worst) {
    auto device = Make(false, block, worst);
    auto scalar = Make(true, block, worst);
    // Same input through both builds: the outputs must agree.
    double maxDiff = 0;
    std::vector<float> a(2 * block), b(2 * block);
    for (int k = 0; k < 300; ++k) {
        std::vector<float> in = Noise(block, 100 + k);
        device->Process(in.data(), a.data());
        scalar->Process(in.data(), b.data());
        for (size_t i = 0; i < a.size(); ++i) {
            maxDiff = std::max(maxDiff, std::fabs(double(a[i]) - b[i]));
        }
    }
    std::vector<float> noise = Noise(block, 7);
    const int blocks = 2000 * kDeviceBlock / block;
    const double d = MeasureMicros(*device, noise, blocks);
    const double s = MeasureMicros(*scalar, noise, blocks);
    printf("%-16s %8.1f us/480 frames (scalar reference %8.1f us, ratio %.2fx), "
           "real-time factor %.1f, max |device - scalar| = %.3g\n",
           name, d, s, s / d, 10000.0 / d, maxDiff);

    auto quiet = Make(false, block, worst);
    std::vector<float> out(2 * block);
    Prepare(*quiet, Input::kDecayedSilence, &out);
    std::vector<float> silence(block * kChannels, 0.f);
    const double q = MeasureMicros(*quiet, silence, blocks);
    printf("%-16s decayed silence %8.1f us/480 frames (%.2fx the noise cost)\n", name, q, q / d);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary("default preset", 480, false);
    Summary("worst case", 128, true);
    return 0;
}
