// Frame conversion, geometry and per-frame analysis of libvelmiraph_image,
// each next to its reference (libyuv's plane functions, or memcpy of the
// frame) in the same run. Prints the ratio ours / reference per case.
//
//   build/benchmarks/image_utils/image_utils_benchmark --benchmark_min_time=0.2
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"
#include "scanner/velmiraph/jni/imageutils/image_analysis.h"
#include "scanner/velmiraph/jni/imageutils/image_buffer.h"
#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace {

using velmiraph::Nv21FrameBytes;

std::vector<uint8_t> Frame(int w, int h) {
  std::mt19937 rng(1);
  std::vector<uint8_t> f(Nv21FrameBytes(w, h));
  // Shaded content with noise, like a camera preview.
  for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<uint8_t>((k * 7 / 5) ^ (rng() & 15));
  return f;
}

struct Case {
  int w;
  int h;
};

void Nv21ToArgbOurs(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint32_t> out(static_cast<size_t>(c.w) * c.h);
  for (auto _ : state) {
    velmiraph::ConvertYUV420SPToARGB8888(f.data(), f.data() + c.w * c.h, out.data(), c.w, c.h);
    benchmark::DoNotOptimize(out.data());
  }
}

void Nv21ToArgbLibyuv(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint32_t> out(static_cast<size_t>(c.w) * c.h);
  for (auto _ : state) {
    libyuv::NV21ToARGB(f.data(), c.w, f.data() + c.w * c.h, c.w,
                       reinterpret_cast<uint8_t*>(out.data()), 4 * c.w, c.w, c.h);
    benchmark::DoNotOptimize(out.data());
  }
}

void RotateOurs(benchmark::State& state, Case c, int rotation) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(f.size());
  for (auto _ : state) {
    velmiraph::RotateYuvFrame(rotation, c.w, c.h, f.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// libyuv's Y plane rotation plus its interleaved chroma rotation.
void RotateLibyuv(benchmark::State& state, Case c, int rotation) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(f.size());
  const int w2 = c.w / 2, h2 = c.h / 2;
  uint8_t* y = out.data();
  uint8_t* a = y + c.w * c.h;
  uint8_t* b = a + w2 * h2;
  for (auto _ : state) {
    if (rotation == 90) {
      libyuv::RotatePlane(f.data(), c.w, y, c.h, c.w, c.h, libyuv::kRotate90);
      libyuv::SplitRotateUV90(f.data() + c.w * c.h, c.w, a, h2, b, h2, w2, h2);
    } else {
      libyuv::RotatePlane(f.data(), c.w, y, c.w, c.w, c.h, libyuv::kRotate180);
      libyuv::SplitRotateUV180(f.data() + c.w * c.h, c.w, a, w2, b, w2, w2, h2);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void MirrorOurs(benchmark::State& state, Case c) {
  auto f = Frame(c.w, c.h);
  for (auto _ : state) {
    velmiraph::MirrorYuvFrameX(c.w, c.h, f.data());
    benchmark::DoNotOptimize(f.data());
  }
}

void MirrorLibyuv(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(f.size());
  for (auto _ : state) {
    libyuv::MirrorPlane(f.data(), c.w, out.data(), c.w, c.w, c.h);
    libyuv::MirrorUVPlane(f.data() + c.w * c.h, c.w, out.data() + c.w * c.h, c.w, c.w / 2,
                          c.h / 2);
    benchmark::DoNotOptimize(out.data());
  }
}

void DownsampleOurs(benchmark::State& state, Case c) {
  auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(static_cast<size_t>(c.w / 2) * (c.h / 2));
  const velmiraph::ImageBuffer src(f.data(), c.w, c.h, c.w, false);
  const velmiraph::ImageBuffer dst(out.data(), c.w / 2, c.h / 2, c.w / 2, false);
  for (auto _ : state) {
    velmiraph::DownsampleAveraged(dst, src, 2);
    benchmark::DoNotOptimize(out.data());
  }
}

void DownsampleLibyuv(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(static_cast<size_t>(c.w / 2) * (c.h / 2));
  for (auto _ : state) {
    libyuv::ScalePlane(f.data(), c.w, c.w, c.h, out.data(), c.w / 2, c.w / 2, c.h / 2,
                       libyuv::kFilterBox);
    benchmark::DoNotOptimize(out.data());
  }
}

// Everything the scanner computes on one preview frame.
void PreviewAnalysis(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> edges(static_cast<size_t>(c.w) * c.h);
  std::vector<uint32_t> half(static_cast<size_t>(c.w / 2) * (c.h / 2));
  float stats[velmiraph::kStatisticsCount];
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmiraph::DetectBlur(f.data(), c.w, c.h));
    velmiraph::ComputeImageStatistics(f.data(), c.w, c.h, stats);
    velmiraph::ComputeEdgeBitmap(f.data(), c.w, c.h, edges.data());
    benchmark::DoNotOptimize(velmiraph::ComputeSignature(f.data(), c.w, c.h));
    velmiraph::ConvertYUV420SPToARGB8888HalfSize(f.data(), half.data(), c.w, c.h);
    benchmark::DoNotOptimize(stats);
    benchmark::DoNotOptimize(edges.data());
    benchmark::DoNotOptimize(half.data());
  }
}

template <typename Fn>
void Part(benchmark::State& state, Case c, Fn fn) {
  auto f = Frame(c.w, c.h);
  std::vector<uint8_t> edges(static_cast<size_t>(c.w) * c.h);
  std::vector<uint32_t> half(static_cast<size_t>(c.w / 2) * (c.h / 2));
  for (auto _ : state) {
    fn(f.data(), edges.data(), half.data());
    benchmark::ClobberMemory();
  }
}

void FrameMemcpy(benchmark::State& state, Case c) {
  const auto f = Frame(c.w, c.h);
  std::vector<uint8_t> out(f.size());
  for (auto _ : state) {
    std::memcpy(out.data(), f.data(), f.size());
    benchmark::DoNotOptimize(out.data());
  }
}

// The machine is shared: every case runs several repetitions and the ratio
// uses the fastest of each, the run least disturbed by other work.
constexpr int kRepetitions = 7;

double Fastest(const std::vector<double>& v) {
  double best = v.empty() ? 0.0 : v[0];
  for (double x : v) best = x < best ? x : best;
  return best;
}

benchmark::internal::Benchmark* Setup(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMicrosecond)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min", Fastest)
      ->ReportAggregatesOnly(true);
}

// Collects each case's fastest time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" &&
          run.iterations > 0) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime() * 1e-6;  // us -> s
      }
    }
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  struct Pair {
    std::string name;
    std::string goal;
  };
  std::vector<Pair> pairs;
  auto add = [&](const std::string& name, const std::string& goal, auto ours, auto reference) {
    Setup(benchmark::RegisterBenchmark((name + "/ours").c_str(), ours));
    Setup(benchmark::RegisterBenchmark((name + "/reference").c_str(), reference));
    pairs.push_back({name, goal});
  };
  const Case hd{1920, 1080};
  const Case photo{4032, 3024};
  add("NV21ToARGB/1920x1080", "<= 2.0 vs libyuv NV21ToARGB",
      [=](benchmark::State& s) { Nv21ToArgbOurs(s, hd); },
      [=](benchmark::State& s) { Nv21ToArgbLibyuv(s, hd); });
  add("NV21ToARGB/4032x3024", "<= 1.3 vs libyuv NV21ToARGB",
      [=](benchmark::State& s) { Nv21ToArgbOurs(s, photo); },
      [=](benchmark::State& s) { Nv21ToArgbLibyuv(s, photo); });
  add("Rotate90/1920x1080", "<= 2.0 vs RotatePlane + SplitRotateUV90",
      [=](benchmark::State& s) { RotateOurs(s, hd, 90); },
      [=](benchmark::State& s) { RotateLibyuv(s, hd, 90); });
  add("Rotate180/1920x1080", "<= 2.0 vs RotatePlane + SplitRotateUV180",
      [=](benchmark::State& s) { RotateOurs(s, hd, 180); },
      [=](benchmark::State& s) { RotateLibyuv(s, hd, 180); });
  add("MirrorX/1920x1080", "<= 2.0 vs MirrorPlane + MirrorUVPlane",
      [=](benchmark::State& s) { MirrorOurs(s, hd); },
      [=](benchmark::State& s) { MirrorLibyuv(s, hd); });
  add("Downsample2/1920x1080", "<= 2.0 vs ScalePlane box",
      [=](benchmark::State& s) { DownsampleOurs(s, hd); },
      [=](benchmark::State& s) { DownsampleLibyuv(s, hd); });
  add("PreviewAnalysis/1920x1080", "<= 2 ms; reference: memcpy of the frame",
      [=](benchmark::State& s) { PreviewAnalysis(s, hd); },
      [=](benchmark::State& s) { FrameMemcpy(s, hd); });
  // The parts of the preview analysis, for where the time goes.
  Setup(benchmark::RegisterBenchmark("PreviewPart/blur", [=](benchmark::State& s) {
    Part(s, hd, [&](const uint8_t* f, uint8_t*, uint32_t*) {
      benchmark::DoNotOptimize(velmiraph::DetectBlur(f, hd.w, hd.h));
    });
  }));
  Setup(benchmark::RegisterBenchmark("PreviewPart/statistics", [=](benchmark::State& s) {
    Part(s, hd, [&](const uint8_t* f, uint8_t*, uint32_t*) {
      float stats[velmiraph::kStatisticsCount];
      velmiraph::ComputeImageStatistics(f, hd.w, hd.h, stats);
      benchmark::DoNotOptimize(stats);
    });
  }));
  Setup(benchmark::RegisterBenchmark("PreviewPart/edges", [=](benchmark::State& s) {
    Part(s, hd, [&](const uint8_t* f, uint8_t* e, uint32_t*) {
      velmiraph::ComputeEdgeBitmap(f, hd.w, hd.h, e);
    });
  }));
  Setup(benchmark::RegisterBenchmark("PreviewPart/signature", [=](benchmark::State& s) {
    Part(s, hd, [&](const uint8_t* f, uint8_t*, uint32_t*) {
      benchmark::DoNotOptimize(velmiraph::ComputeSignature(f, hd.w, hd.h));
    });
  }));
  Setup(benchmark::RegisterBenchmark("PreviewPart/half_argb", [=](benchmark::State& s) {
    Part(s, hd, [&](const uint8_t* f, uint8_t*, uint32_t* half) {
      velmiraph::ConvertYUV420SPToARGB8888HalfSize(f, half, hd.w, hd.h);
    });
  }));

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nkernels: %s\n%-28s %12s %12s %8s  %s\n", velmiraph::kernels::ActiveKernels().name,
              "case", "ours us", "ref us", "ratio", "goal");
  for (const Pair& p : pairs) {
    const double ours = reporter.Time(p.name + "/ours");
    const double ref = reporter.Time(p.name + "/reference");
    if (ours <= 0 || ref <= 0) continue;
    std::printf("%-28s %12.1f %12.1f %8.2f  %s\n", p.name.c_str(), ours * 1e6, ref * 1e6,
                ours / ref, p.goal.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
