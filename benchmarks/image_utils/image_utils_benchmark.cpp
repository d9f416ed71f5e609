// Frame conversion, geometry and per-frame analysis of libvelmiraph_image,
// each next to its reference (libyuv's plane functions, or memcpy of the
// frame) in the same run.
//
//   build/benchmarks/image_utils/image_utils_benchmark --benchmark_min_time=0.2
//
// Google Benchmark times each side on its own; the closing table then runs
// the two sides of each case alternately, batch by batch, and compares their
// fastest batches, so load from other work on a shared machine falls on both
// sides alike.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scanner/velmiraph/jni/imageutils/frame_conversion.h"
#include "scanner/velmiraph/jni/imageutils/image_analysis.h"
#include "scanner/velmiraph/jni/imageutils/image_buffer.h"
#include "scanner/velmiraph/jni/imageutils/image_kernels.h"

namespace {

// A camera-like NV21 frame and room for every output of one case.
struct Buffers {
  // Every size is widened to size_t before multiplying, so the product isn't formed in int. At
  // 1920x1080, argb holds 2,073,600 pixels, rgb565 4,147,200 bytes and half 960 * 540 = 518,400
  // pixels. Since out takes its size from frame, frame has to stay declared before it: members are
  // initialised in declaration order.
  Buffers(int w, int h)
      : w(w),
        h(h),
        frame(velmiraph::Nv21FrameBytes(w, h)),
        out(frame.size()),
        argb(static_cast<size_t>(w) * h),
        rgb565(2 * static_cast<size_t>(w) * h),
        planes(static_cast<size_t>(w) * h),
        edges(static_cast<size_t>(w) * h),
        half(static_cast<size_t>(w / 2) * (h / 2)) {
    // The fixed seed gives the same bytes in every run. Each byte is a ramp, cut to 8 bits, with
    // its low four bits disturbed: k = 100 gives 140 from the ramp, and the noise moves it within
    // 128..143.
    std::mt19937 rng(1);
    for (size_t k = 0; k < frame.size(); ++k) {
      frame[k] = static_cast<uint8_t>((k * 7 / 5) ^ (rng() & 15));
    }
    // MirrorX reads out as well as writing it, so out needs frame-like content even when no
    // earlier case has filled it.
    out = frame;
    for (size_t k = 0; k < argb.size(); ++k) argb[k] = static_cast<uint32_t>(rng());
    for (size_t k = 0; k < rgb565.size(); ++k) rgb565[k] = static_cast<uint8_t>(rng());
  }
  int w, h;
  std::vector<uint8_t> frame, out;
  std::vector<uint32_t> argb;
  std::vector<uint8_t> rgb565;
  std::vector<uint8_t> planes;  // the reference's separate U and V planes
  std::vector<uint8_t> edges;
  std::vector<uint32_t> half;
  // The V,U pairs follow the luma rows without padding, at byte 2,073,600 for 1920x1080.
  const uint8_t* chroma() const { return frame.data() + static_cast<size_t>(w) * h; }
};

// Both callables take no arguments and can be repeated at will, so one timing routine serves every
// case. The goal is text for the table; nothing here compares it with the measured ratio.
struct Duel {
  std::string name;
  std::string goal;
  std::function<void()> ours;
  std::function<void()> reference;
};

// The callables hold shared_ptr copies, which keep the buffers alive after this function returns.
// Cases of one size share a single Buffers, so outputs become later inputs: NV21ToARGB overwrites
// the argb that ARGBToNV21 reads, and NV21ToRGB565 the rgb565 that RGB565ToNV21 reads. They must
// therefore run one at a time.
std::vector<Duel> MakeDuels() {
  std::vector<Duel> duels;
  auto hd = std::make_shared<Buffers>(1920, 1080);
  auto photo = std::make_shared<Buffers>(4032, 3024);
  for (auto b : {hd, photo}) {
    const std::string size = std::to_string(b->w) + "x" + std::to_string(b->h);
    // The goal depends on the frame width: 1920 gets the 2.0 limit, the 4032-wide photo the
    // tighter 1.3.
    duels.push_back({"NV21ToARGB/" + size,
                     b->w == 1920 ? "<= 2.0 vs libyuv NV21ToARGB" : "<= 1.3 vs libyuv NV21ToARGB",
                     [b] {
                       velmiraph::ConvertYUV420SPToARGB8888(b->frame.data(), b->chroma(),
                                                            b->argb.data(), b->w, b->h);
                     },
                     [b] {
                       // libyuv strides are in bytes. A chroma row holds w / 2 pairs and so is as
                       // long as a luma row, while an ARGB row takes 4 * w, 7680 bytes at 1920.
                       libyuv::NV21ToARGB(b->frame.data(), b->w, b->chroma(), b->w,
                                          reinterpret_cast<uint8_t*>(b->argb.data()), 4 * b->w,
                                          b->w, b->h);
                     }});
  }
  // Chroma dimensions in pairs: 960x540. These ints are copied into the [=] lambdas below, as is
  // the shared_ptr b, so none of them refers to this stack frame.
  const int w = hd->w, h = hd->h, w2 = w / 2, h2 = h / 2;
  auto b = hd;
  duels.push_back(
      {"Rotate90/1920x1080", "<= 1.5 vs RotatePlane + SplitRotateUV90",
       [b] { velmiraph::RotateYuvFrame(90, b->w, b->h, b->frame.data(), b->out.data()); },
       [=] {
         uint8_t* y = b->out.data();
         // A quarter turn swaps the sides: the output rows are h = 1080 bytes long, hence the
         // destination stride h.
         libyuv::RotatePlane(b->frame.data(), w, y, h, w, h, libyuv::kRotate90);
         // The 960x540 pairs turn into two separate planes, each 540 wide and 960 high. The second
         // starts w2 * h2 = 518,400 bytes after the first, so both fit behind the luma in out.
         libyuv::SplitRotateUV90(b->chroma(), w, y + w * h, h2, y + w * h + w2 * h2, h2, w2, h2);
       }});
  duels.push_back(
      {"Rotate180/1920x1080", "<= 2.0 vs RotatePlane + SplitRotateUV180",
       [b] { velmiraph::RotateYuvFrame(180, b->w, b->h, b->frame.data(), b->out.data()); },
       [=] {
         uint8_t* y = b->out.data();
         // A half turn keeps the sides, so the destination strides stay w for luma and w2 for each
         // chroma plane.
         libyuv::RotatePlane(b->frame.data(), w, y, w, w, h, libyuv::kRotate180);
         libyuv::SplitRotateUV180(b->chroma(), w, y + w * h, w2, y + w * h + w2 * h2, w2, w2, h2);
       }});
  // Both mirror in place: the reference reverses each luma row and each row
  // of V,U pairs the obvious way.
  duels.push_back({"MirrorX/1920x1080", "<= 2.0 vs in-place std::reverse of rows and pairs",
                   [b] { velmiraph::MirrorYuvFrameX(b->w, b->h, b->out.data()); },
                   [=] {
                     uint8_t* y = b->out.data();
                     for (int r = 0; r < h; ++r) std::reverse(y + r * w, y + (r + 1) * w);
                     // Reversing 16-bit units moves each V,U pair whole; reversing bytes would
                     // also turn each pair into U,V.
                     auto* vu = reinterpret_cast<uint16_t*>(y + w * h);
                     for (int r = 0; r < h2; ++r) std::reverse(vu + r * w2, vu + (r + 1) * w2);
                   }});
  duels.push_back({"NV21ToRGB565/1920x1080", "<= 2.0 vs libyuv NV12ToRGB565Matrix (YVU 601)",
                   [b] {
                     velmiraph::ConvertYUV420SPToRGB565(b->frame.data(), b->rgb565.data(), b->w,
                                                        b->h);
                   },
                   [=] {
                     libyuv::NV12ToRGB565Matrix(b->frame.data(), w, b->chroma(), w,
                                                b->rgb565.data(), 2 * w, &libyuv::kYvuI601Constants,
                                                w, h);
                   }});
  duels.push_back({"ARGBToNV21/1920x1080", "<= 2.0 vs libyuv ARGBToNV21",
                   [b] {
                     velmiraph::ConvertARGB8888ToYUV420SP(b->argb.data(), b->out.data(), b->w,
                                                          b->h);
                   },
                   [=] {
                     uint8_t* y = b->out.data();
                     libyuv::ARGBToNV21(reinterpret_cast<const uint8_t*>(b->argb.data()), 4 * w, y,
                                        w, y + w * h, w, w, h);
                   }});
  duels.push_back({"RGB565ToNV21/1920x1080", "<= 2.0 vs libyuv RGB565ToI420 + MergeUVPlane",
                   [b] {
                     velmiraph::ConvertRGB565ToYUV420SP(b->rgb565.data(), b->out.data(), b->w,
                                                        b->h);
                   },
                   [=] {
                     uint8_t* y = b->out.data();
                     uint8_t* u = b->planes.data();
                     // U and V take 518,400 bytes each, together half of planes, which has w * h
                     // bytes.
                     uint8_t* v = u + w2 * h2;
                     libyuv::RGB565ToI420(b->rgb565.data(), 2 * w, y, w, u, w2, v, w2, w, h);
                     // The conversion yields planar chroma, so a second pass interleaves it, and
                     // the reference time covers both. V goes first because NV21 stores V before
                     // U.
                     libyuv::MergeUVPlane(v, w2, u, w2, y + w * h, w, w2, h2);
                   }});
  // All three factors divide 1920 and 1080 exactly; 8 gives 240x135. Only the luma plane is
  // scaled, and the result is packed at the start of out with stride w / f.
  for (int f : {2, 4, 8}) {
    duels.push_back({"Downsample" + std::to_string(f) + "/1920x1080", "<= 2.0 vs ScalePlane box",
                     [b, f] {
                       const velmiraph::ImageBuffer src(b->frame.data(), b->w, b->h, b->w, false);
                       const velmiraph::ImageBuffer dst(b->out.data(), b->w / f, b->h / f,
                                                        b->w / f, false);
                       velmiraph::DownsampleAveraged(dst, src, f);
                     },
                     [=] {
                       libyuv::ScalePlane(b->frame.data(), w, w, h, b->out.data(), w / f, w / f,
                                          h / f, libyuv::kFilterBox);
                     }});
  }
  // Everything the scanner computes on one preview frame; its goal is an
  // absolute 2 ms, the memcpy of the frame is there for scale.
  duels.push_back(
      {"PreviewAnalysis/1920x1080", "<= 2000 us; reference: memcpy of the frame",
       [b] {
         // The results returned by value and the local stats array go through DoNotOptimize, or
         // the compiler could discard work whose result is never read. The heap outputs rely on
         // the ClobberMemory calls of the timing code.
         float stats[velmiraph::kStatisticsCount];
         benchmark::DoNotOptimize(velmiraph::DetectBlur(b->frame.data(), b->w, b->h));
         velmiraph::ComputeImageStatistics(b->frame.data(), b->w, b->h, stats);
         velmiraph::ComputeEdgeBitmap(b->frame.data(), b->w, b->h, b->edges.data());
         benchmark::DoNotOptimize(velmiraph::ComputeSignature(b->frame.data(), b->w, b->h));
         velmiraph::ConvertYUV420SPToARGB8888HalfSize(b->frame.data(), b->half.data(), b->w, b->h);
         benchmark::DoNotOptimize(stats);
       },
       [b] { std::memcpy(b->out.data(), b->frame.data(), b->frame.size()); }});
  return duels;
}

// The parts of the preview analysis, for where its time goes.
std::vector<std::pair<std::string, std::function<void()>>> PreviewParts(
    std::shared_ptr<Buffers> b) {
  // These are the same five calls as in PreviewAnalysis, one per entry. They have no reference, so
  // they appear in the Google Benchmark output but not in the closing table.
  return {
      {"PreviewPart/blur",
       [b] { benchmark::DoNotOptimize(velmiraph::DetectBlur(b->frame.data(), b->w, b->h)); }},
      {"PreviewPart/statistics",
       [b] {
         float stats[velmiraph::kStatisticsCount];
         velmiraph::ComputeImageStatistics(b->frame.data(), b->w, b->h, stats);
         benchmark::DoNotOptimize(stats);
       }},
      {"PreviewPart/edges",
       [b] { velmiraph::ComputeEdgeBitmap(b->frame.data(), b->w, b->h, b->edges.data()); }},
      {"PreviewPart/signature",
       [b] { benchmark::DoNotOptimize(velmiraph::ComputeSignature(b->frame.data(), b->w, b->h)); }},
      {"PreviewPart/half_argb",
       [b] {
         velmiraph::ConvertYUV420SPToARGB8888HalfSize(b->frame.data(), b->half.data(), b->w, b->h);
       }},
  };
}

// The lambda copies fn because the benchmark runs later, when the vector from PreviewParts no
// longer exists.
void Register(const std::string& name, const std::function<void()>& fn) {
  benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) {
    for (auto _ : state) {
      fn();
      // Makes the compiler treat memory as read after each call, so stores into the output buffers
      // can't be dropped.
      benchmark::ClobberMemory();
    }
  })->Unit(benchmark::kMicrosecond);
}

// Returns the mean seconds per call of one batch. calls is the divisor and must be at least 1.
double Seconds(const std::function<void()>& fn, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) fn();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Alternating batches of about 5 ms per side; fastest batch of each side.
void PrintRatios(const std::vector<Duel>& duels) {
  constexpr int kRounds = 25;
  std::printf("\nkernels: %s; fastest of %d alternating batches per side\n",
              velmiraph::kernels::ActiveKernels().name, kRounds);
  std::printf("%-27s %10s %10s %7s  %s\n", "case", "ours us", "ref us", "ratio", "goal");
  for (const Duel& d : duels) {
    // The slower side sets the batch size for both. With 0.8 ms and 0.4 ms, 0.005 / 0.0008 = 6.25
    // gives 6 calls, so batches of about 4.8 ms and 2.4 ms. A call longer than 5 ms would give 0,
    // which is raised to 1.
    const double probe = std::max(Seconds(d.ours, 1), Seconds(d.reference, 1));
    const int calls = std::max(1, static_cast<int>(0.005 / probe));
    // In seconds, far above any batch, so the first round replaces both values.
    double ours = 1e9, ref = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      // Other load can only lengthen a batch, so the minimum is the steadiest estimate of the true
      // cost.
      ours = std::min(ours, Seconds(d.ours, calls));
      ref = std::min(ref, Seconds(d.reference, calls));
    }
    // Seconds become microseconds for print. A ratio above 1 means ours is slower.
    std::printf("%-27s %10.1f %10.1f %7.2f  %s\n", d.name.c_str(), ours * 1e6, ref * 1e6,
                ours / ref, d.goal.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must outlive the Google Benchmark run, since PrintRatios calls the same callables again
  // afterwards.
  const std::vector<Duel> duels = MakeDuels();
  for (const Duel& d : duels) {
    Register(d.name + "/ours", d.ours);
    Register(d.name + "/reference", d.reference);
  }
  for (const auto& [name, fn] : PreviewParts(std::make_shared<Buffers>(1920, 1080))) {
    Register(name, fn);
  }
  // Takes the flags it knows out of argv; what remains is reported as unrecognised and ends the
  // program before anything is timed.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Runs every duel, whatever subset a benchmark filter selected above.
  PrintRatios(duels);
  benchmark::Shutdown();
  return 0;
}
