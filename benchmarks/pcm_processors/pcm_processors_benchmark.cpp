// Each PCM processor on one 480-frame stereo burst (10 ms at 48 kHz) in each
// sample format, against a memcpy of the same bytes in the same run. The
// ramp case sets a new target before every burst, so every timed burst
// ramps (the set-up call is timed with it).
//
//   build/benchmarks/pcm_processors/pcm_processors_benchmark
#include <android-base/logging.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/dual_mono_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "benchmarks/common/ratio_reporter.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::AlsaPcmDeviceConfig;
using vendor::zorbel::quenlith::audio::hal::audio::DownmixPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::DualMonoPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::GainPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::PcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::PcmType;

constexpr int kFrames = 480;

// bytes is the size of one sample, so a stereo frame takes twice that.
struct Format {
  const char* name;
  PcmType type;
  int bytes;
};
constexpr Format kFormats[] = {{"float", PcmType::FLOAT_32_BIT, 4},
                               {"int16", PcmType::INT_16_BIT, 2},
                               {"int32", PcmType::INT_32_BIT, 4}};

// Builds interleaved stereo samples: 3840 bytes for the 4-byte formats, 1920 for int16.
std::vector<uint8_t> Burst(const Format& f) {
  std::vector<uint8_t> burst(static_cast<size_t>(kFrames) * 2 * f.bytes);
  for (int i = 0; i < kFrames * 2; ++i) {
    // A sawtooth from -1 up to just below 1, in steps of 0.0097: i = 0 gives -1, i = 206 gives
    // 0.9982, and i = 207 wraps to -0.9921.
    const double v = ((i * 97) % 20000 - 10000) / 10000.0;
    if (f.type == PcmType::FLOAT_32_BIT) {
      const float s = static_cast<float>(v);
      std::memcpy(&burst[4 * i], &s, 4);
    } else if (f.type == PcmType::INT_16_BIT) {
      // The factors 30000 here and 2e9 below stay inside the 16-bit and 32-bit ranges, so the
      // conversions can't overflow.
      const int16_t s = static_cast<int16_t>(v * 30000);
      std::memcpy(&burst[2 * i], &s, 2);
    } else {
      const int32_t s = static_cast<int32_t>(v * 2e9);
      std::memcpy(&burst[4 * i], &s, 4);
    }
  }
  return burst;
}

enum class Kind { kGain, kRamp, kDualMono, kDownmix };

// Gain and dual mono are configured before SetUp, and the result is ready for Process. kGain and
// kRamp get identical processors; RunProcessor makes the difference.
std::unique_ptr<PcmProcessor> Make(Kind kind, const Format& f) {
  const AlsaPcmDeviceConfig config{true, 1, 2, 48000, kFrames, 4, f.type};
  std::unique_ptr<PcmProcessor> p;
  switch (kind) {
    case Kind::kGain:
    case Kind::kRamp: {
      auto gain = std::make_unique<GainPcmProcessor>();
      gain->SetVolume({0.99f});
      p = std::move(gain);
      break;
    }
    case Kind::kDualMono: {
      auto dual = std::make_unique<DualMonoPcmProcessor>();
      dual->Enable(true);
      p = std::move(dual);
      break;
    }
    case Kind::kDownmix:
      p = std::make_unique<DownmixPcmProcessor>();
      break;
  }
  p->SetUp(config);
  return p;
}

void RunProcessor(benchmark::State& state, Kind kind, Format f) {
  auto p = Make(kind, f);
  // The cast is valid only because Make builds a GainPcmProcessor for kRamp. The pointer borrows
  // from p, and null marks the kinds whose volume stays untouched in the loop.
  auto* gain = kind == Kind::kRamp ? static_cast<GainPcmProcessor*>(p.get()) : nullptr;
  // Kept unchanged as the master copy; Process gets the mutable burst.
  const std::vector<uint8_t> source = Burst(f);
  std::vector<uint8_t> burst = source;
  p->Process(burst.data(), kFrames);  // settles a constant gain
  // Built before the loop, so that no vector is constructed in the timed part. flip alternates
  // between the two entries.
  const std::vector<float> targets[2] = {{0.98f}, {0.99f}};
  int flip = 0;
  int bursts = 0;
  for (auto _ : state) {
    if (gain != nullptr) gain->SetVolume(targets[flip ^= 1]);
    benchmark::DoNotOptimize(p->Process(burst.data(), kFrames));
    benchmark::ClobberMemory();
    // Gains below 1 would shrink the samples towards zero (and floats into
    // denormals): start again from the source now and then, untimed.
    if (++bursts % 512 == 0) {
      state.PauseTiming();
      burst = source;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void RunMemcpy(benchmark::State& state, Format f) {
  // Uses the same burst as the processors, so the byte counts match for each format.
  const std::vector<uint8_t> in = Burst(f);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

// These strings form the benchmark names and are used again to look up the times, so both places
// must build them alike.
const char* KindName(Kind k) {
  switch (k) {
    case Kind::kGain:
      return "gain";
    case Kind::kRamp:
      return "ramp";
    case Kind::kDualMono:
      return "dual_mono";
    case Kind::kDownmix:
      return "downmix";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

constexpr Kind kKinds[] = {Kind::kGain, Kind::kRamp, Kind::kDualMono, Kind::kDownmix};

}  // namespace

int main(int argc, char** argv) {
  android::base::SetMinimumLogSeverity(android::base::WARNING);
  for (const Format& f : kFormats) {
    // The format is passed by value, and the name has the form the report rebuilds as its
    // reference key.
    benchmark::RegisterBenchmark((std::string("memcpy/") + f.name).c_str(), RunMemcpy, f);
    for (Kind k : kKinds) {
      benchmark::RegisterBenchmark((std::string(KindName(k)) + "/" + f.name).c_str(),
                                   RunProcessor, k, f);
    }
  }
  return benchmarks::RunWithRatios(argc, argv, [](const benchmarks::RatioReporter& r) {
    std::printf("\n%-16s %9s %9s %7s  goal: <= 2.0 x memcpy and < 200 ns\n", "case", "ns",
                "memcpy", "ratio");
    for (const Format& f : kFormats) {
      const std::string ref = std::string("memcpy/") + f.name;
      for (Kind k : kKinds) {
        const std::string name = std::string(KindName(k)) + "/" + f.name;
        auto t = r.Time(name);
        auto m = r.Time(ref);
        // Without a time for both sides the row is left out; the check also has to precede the
        // dereferences below.
        if (!t || !m) continue;
        std::printf("%-16s %9.1f %9.1f %7.2f\n", name.c_str(), *t, *m, *t / *m);
      }
    }
  });
}
