// Channel-sounding estimates (4 antenna paths x 72 steps, post-combining,
// the estimator's defaults) over five procedures, with each ranging method.
// MUSIC runs against a plain reference that does it the obvious way: a full
// Hermitian eigen-decomposition of every covariance and a steering vector
// computed with trigonometry at every grid point. Heap allocations per
// estimate are counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <string>

#include "benchmarks/common/allocation_counter.h"
#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/channel_sounding_algorithm_peer.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"


namespace {

using bluetooth_hal::channel_sounding::ChannelSoundingAlgorithm;
using bluetooth_hal::channel_sounding::ChannelSoundingAlgorithmPeer;
using bluetooth_hal::channel_sounding::ChannelSoudingRawData;
namespace synthetic = bluetooth_hal::channel_sounding::synthetic;

constexpr double kC = ChannelSoundingAlgorithm::kSpeedOfLight;

// Seeds start at 1: seed 1 gives 11.3 m and seed 5 gives 27.7 m. Seed 0 would wrap, because the
// subtraction is unsigned.
double TrueDistance(uint32_t seed) { return 11.3 + 4.1 * (seed - 1); }

// The generator is seeded afresh on each call, so the same seed gives the same data to the
// estimator, the reference and the SVD checks.
ChannelSoudingRawData Procedure(uint32_t seed) {
  std::mt19937 rng(seed);
  synthetic::SyntheticProcedure proc;
  proc.distance_m = TrueDistance(seed);
  proc.reflections = {{4.0, 0.6}};
  proc.snr_db = 20.0;
  proc.drift_per_step = 0.01;
  proc.antenna_paths = 4;
  proc.channels = synthetic::ChannelPlan();
  proc.channels.resize(72);  // channels 2 to 76 without 23 to 25
  return synthetic::MakeRawData(proc, rng);
}

// MUSIC distance of one path, written straight from its definition.
double PlainMusicDistance(const Eigen::MatrixXcd& c, uint8_t spacing, size_t grid,
                          double svd_threshold, double peak_threshold, double shift_distance,
                          double* confidence) {
  const int l = static_cast<int>(c.rows());
  // The covariance is Hermitian (not always semi-definite: its elements
  // average different numbers of windows): its singular values are the
  // magnitudes of its eigenvalues, with the same vectors.
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(c);
  std::vector<int> by_size(l);
  std::iota(by_size.begin(), by_size.end(), 0);
  // Eigen returns the eigenvalues in increasing signed order, so they are ranked again by
  // magnitude through an index list. Eigenvalues -3, 1, 5 give the order 2, 0, 1. The same list
  // later picks the matching eigenvectors.
  std::stable_sort(by_size.begin(), by_size.end(), [&eigen](int a, int b) {
    return std::abs(eigen.eigenvalues()(a)) > std::abs(eigen.eigenvalues()(b));
  });
  Eigen::VectorXd s(l);
  for (int i = 0; i < l; ++i) s(i) = std::abs(eigen.eigenvalues()(by_size[i]));
  double mid = 0.0;
  // The noise level is the mean of the third quarter of the ranked values: for l = 8 those at 4
  // and 5, divided by 2. This needs l of at least 4, or the divisor is zero.
  for (int i = l / 2; i < 3 * l / 4; ++i) mid += s(i);
  const double noise = 10 * std::log10(mid / (l / 4));
  // Values more than 30 dB below the largest, a factor of 1000, never count as signals.
  const double floor = 10 * std::log10(s(0)) - 30;
  int m = 0;
  for (int i = 0; i < l; ++i) {
    const double db = 10 * std::log10(s(i));
    if (db > floor && db - noise > svd_threshold) ++m;
  }
  // The clamp keeps at least one signal vector out of the noise subspace, and at most ten. The
  // unclamped m is still used below: when it is 0, the confidence is 0 even if a peak was found.
  const int signals = std::clamp(m, 1, 10);
  // The noise subspace holds the eigenvectors of the l - signals smallest magnitudes. With l = 36
  // and 3 signals it is 36 x 33.
  Eigen::MatrixXcd e(l, l - signals);
  for (int i = signals; i < l; ++i) e.col(i - signals) = eigen.eigenvectors().col(by_size[i]);
  std::vector<double> spectrum(grid);
  Eigen::VectorXcd a(l);
  for (size_t g = 0; g < grid; ++g) {
    // The steering vector of grid bin g turns by -2 pi g / grid from one element to the next; at a
    // quarter of the grid that is -pi / 2.
    for (int i = 0; i < l; ++i) a(i) = std::polar(1.0, -2 * M_PI * g * i / grid);
    // A steering vector that matches a signal is nearly orthogonal to the noise subspace, so its
    // projection is small and the inverse peaks. A squared norm of 0.01 gives 20 dB.
    spectrum[g] = 10 * std::log10(1.0 / (e.adjoint() * a).squaredNorm());
  }
  // Converts the shift distance to whole grid bins, doubled because the path is travelled both
  // ways. With 15 m, 1024 bins, 1 MHz spacing and c near 3e8 m/s this is 102.4, rounded to 102.
  const double shift = std::round(2 * shift_distance * grid * spacing * 1e6 / kC);
  bool found = false;
  // The steering vector has squared length l and the noise vectors are orthonormal, so the
  // spectrum cannot fall below 1 / l apart from rounding. The peak threshold is measured up from
  // that floor.
  const auto peaks = ChannelSoundingAlgorithm::RangingAlgorithm::FindPeaksInDb(
      spectrum, found, 10 * std::log10(1.0 / l) + peak_threshold, static_cast<size_t>(shift));
  *confidence = found && m != 0 ? 1.0 : 0.0;
  // One bin is c / (2 * spacing * grid), about 0.146 m for 1 MHz and 1024 bins, and the shift is
  // taken off again: a peak at bin 202 with shift 102 gives about 14.6 m. The peak list must not
  // be empty, even when found is false. CheckEqual() compares with ==, so regrouping these factors
  // can break it through rounding alone.
  const double g = static_cast<double>(grid);
  return (1.0 / (spacing * 1e6 * g)) * kC * peaks.front().first * 0.5 -
         ((shift / 2.0) / g / (spacing * 1e6)) * kC;
}

// The whole estimate with the plain MUSIC; per-path distances in `paths`.
double PlainEstimate(ChannelSoundingAlgorithm& algorithm, const ChannelSoudingRawData& raw,
                     std::vector<double>* paths) {
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  // On a failed load the caller's path list is left as it was, since it is cleared only further
  // down.
  if (!peer.Load(raw)) return ChannelSoundingAlgorithm::kNoEstimate;
  peer.RunCleaning();
  paths->clear();
  double best = ChannelSoundingAlgorithm::kNoEstimate;
  bool any = false;
  for (const auto& c : peer.covariances()) {
    double confidence = 0.0;
    const double d =
        PlainMusicDistance(c, peer.channel_spacing(), peer.music_size(), peer.threshold_music_svd(),
                           peer.threshold_music_peak(), peer.shift_distance(), &confidence);
    paths->push_back(d);
    // The smallest distance among the confident paths wins: 12.1 without confidence, then 14.0 and
    // 13.2 with it, gives 13.2.
    if (confidence == 1.0 && (!any || d < best)) {
      best = d;
      any = true;
    }
  }
  // With no confident path the first path's distance is used, and kNoEstimate only if there are no
  // paths. The result is then raised to at least zero, because taking off the shift can make it
  // negative.
  if (!any) best = paths->empty() ? best : paths->front();
  return std::max(best, 0.0);
}

constexpr uint32_t kProcedures = 5;

std::vector<ChannelSoudingRawData> Procedures() {
  std::vector<ChannelSoudingRawData> all;
  for (uint32_t seed = 1; seed <= kProcedures; ++seed) all.push_back(Procedure(seed));
  return all;
}

// One estimate per iteration, the procedures in turn.
void BM_EstimateDistance(benchmark::State& state, ChannelSoundingAlgorithm::Method method) {
  const auto raws = Procedures();
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  size_t next = 0;
  // Declared after the inputs and the estimator, so building them is not counted. Allocations
  // during the estimator's first calls are counted and spread over all iterations.
  benchmarks::ScopedAllocationCount allocations;
  for (auto _ : state) {
    algorithm.ResetVariables();
    // Set again after each reset, in the same order as in the dump program, so that the reset
    // cannot change the method being measured.
    peer.method() = method;
    benchmark::DoNotOptimize(algorithm.EstimateDistance(raws[next]));
    next = (next + 1) % raws.size();
  }
  // The process total is used, so allocations on other threads count too. The lower bound of 1
  // avoids dividing by zero.
  state.counters["allocs_per_estimate"] =
      static_cast<double>(allocations.Count().process) / std::max<int64_t>(state.iterations(), 1);
}
BENCHMARK_CAPTURE(BM_EstimateDistance, music, ChannelSoundingAlgorithm::Method::kMusic)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EstimateDistance, zp_ifft, ChannelSoundingAlgorithm::Method::kZpIfft)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EstimateDistance, matrix_pencil,
                  ChannelSoundingAlgorithm::Method::kMatrixPencil)
    ->Unit(benchmark::kMicrosecond);

void BM_PlainReference(benchmark::State& state) {
  const auto raws = Procedures();
  ChannelSoundingAlgorithm algorithm;
  std::vector<double> paths;
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainEstimate(algorithm, raws[next], &paths));
    next = (next + 1) % raws.size();
  }
}
BENCHMARK(BM_PlainReference)->Unit(benchmark::kMicrosecond);

// The matrix pencil inputs of the procedures (every path, as the estimator
// cleans them with its defaults).
std::vector<ChannelSoundingAlgorithm::ComplexSeq> PencilInputs() {
  std::vector<ChannelSoundingAlgorithm::ComplexSeq> inputs;
  for (const auto& raw : Procedures()) {
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    algorithm.ResetVariables();
    // A procedure that does not load adds no inputs. The SVD benchmarks take an index modulo the
    // number of inputs, so at least one procedure has to load.
    if (!peer.Load(raw)) continue;
    peer.RunCleaning();
    const auto& paths = peer.use_autocorrelation() ? peer.autocorrelations() : peer.channel_responses();
    // The sequences are copied out here, before this round's estimator is destroyed.
    inputs.insert(inputs.end(), paths.begin(), paths.end());
  }
  return inputs;
}

// Element (i, k) is x[i + k]. For 72 samples the matrix is 48 x 25 and its last element is x[47 +
// 24] = x[71], so the whole sequence is used and never overrun.
Eigen::MatrixXcd Hankel(const ChannelSoundingAlgorithm::ComplexSeq& x) {
  const int n = static_cast<int>(x.size());
  Eigen::MatrixXcd h(n - n / 3, n / 3 + 1);
  for (int i = 0; i < h.rows(); ++i) {
    for (int k = 0; k < h.cols(); ++k) h(i, k) = x[i + k];
  }
  return h;
}

// The matrix pencil's decomposition of one path's Hankel matrix, the paths
// in turn; reference: Eigen's JacobiSVD of the same matrix, built the plain
// way, which the estimator's gives bit for bit.
void BM_PencilSvd(benchmark::State& state) {
  const auto inputs = PencilInputs();
  // Kept outside the loop so that one object serves all inputs, as opposed to the reference, which
  // constructs its solver anew each time.
  ChannelSoundingAlgorithm::RangingAlgorithm::HankelSvd svd;
  size_t next = 0;
  for (auto _ : state) {
    const auto& x = inputs[next];
    const int n = static_cast<int>(x.size());
    svd.Compute(x, n - n / 3, n / 3 + 1);
    benchmark::DoNotOptimize(svd.singularValues().data());
    next = (next + 1) % inputs.size();
  }
}
BENCHMARK(BM_PencilSvd)->Unit(benchmark::kMicrosecond);

void BM_PencilSvdReference(benchmark::State& state) {
  const auto inputs = PencilInputs();
  size_t next = 0;
  for (auto _ : state) {
    // Building the Hankel matrix is part of the timed work, because HankelSvd also starts from the
    // plain sequence. Only V is requested, the one set of vectors that SamePencilSvd() compares.
    const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(Hankel(inputs[next]), Eigen::ComputeFullV);
    benchmark::DoNotOptimize(svd.singularValues().data());
    next = (next + 1) % inputs.size();
  }
}
BENCHMARK(BM_PencilSvdReference)->Unit(benchmark::kMicrosecond);

// Compares bytes, not values, so even 0.0 against -0.0, or a singular vector with its sign
// flipped, counts as a difference.
bool SamePencilSvd() {
  ChannelSoundingAlgorithm::RangingAlgorithm::HankelSvd svd;
  for (const auto& x : PencilInputs()) {
    const Eigen::MatrixXcd h = Hankel(x);
    const Eigen::JacobiSVD<Eigen::MatrixXcd> reference(h, Eigen::ComputeFullV);
    svd.Compute(x, static_cast<int>(h.rows()), static_cast<int>(h.cols()));
    // The matrix has at least as many rows as columns, so there is one singular value per column:
    // 25 values and a 25 x 25 V for 72 samples.
    if (std::memcmp(svd.singularValues().data(), reference.singularValues().data(),
                    sizeof(double) * h.cols()) != 0 ||
        std::memcmp(svd.matrixV().data(), reference.matrixV().data(),
                    sizeof(std::complex<double>) * h.cols() * h.cols()) != 0) {
      return false;
    }
  }
  return true;
}

// Same peak bin, path by path, on a few procedures.
bool CheckEqual() {
  bool ok = true;
  for (uint32_t seed = 1; seed <= kProcedures; ++seed) {
    const auto raw = Procedure(seed);
    ChannelSoundingAlgorithm fast;
    fast.ResetVariables();
    const double fast_result = fast.EstimateDistance(raw);
    ChannelSoundingAlgorithm plain;
    std::vector<double> plain_paths;
    const double plain_result = PlainEstimate(plain, raw, &plain_paths);
    ChannelSoundingAlgorithmPeer peer(fast);
    // Exact equality without a tolerance, for each path and for the final result. The path
    // distances are read from the estimator that has just run, so nothing may reset it in between.
    const bool same = peer.per_path_distances() == plain_paths && fast_result == plain_result;
    std::printf("seed %u: estimate %.4f m, plain %.4f m (true %.1f m)%s\n", seed, fast_result,
                plain_result, TrueDistance(seed), same ? "" : "  MISMATCH");
    // The loop goes on after a mismatch, so the output shows every seed that differs.
    ok = ok && same;
  }
  return ok;
}

// Keeps the smallest time seen for each benchmark name while the normal table is printed, then
// prints the comparisons once at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const auto& run : reports) {
      // Skips aggregate rows such as mean and standard deviation; a small deviation would
      // otherwise be taken for the fastest run.
      if (run.run_type != Run::RT_Iteration) continue;
      // Best of the repetitions: the machine is shared.
      const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      const double time = run.GetAdjustedRealTime();
      const auto it = times_.find(name);
      // Repetitions of 105, 98 and 101 us leave 98.
      if (it == times_.end() || time < it->second) times_[name] = time;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto plain = times_.find("BM_PlainReference");
    for (const char* method : {"music", "zp_ifft", "matrix_pencil"}) {
      const auto fast = times_.find(std::string("BM_EstimateDistance/") + method);
      if (fast == times_.end()) continue;
      std::printf("best: EstimateDistance (%s) %.1f us", method, fast->second);
      // The plain reference implements MUSIC only, so the other two methods are printed without a
      // ratio.
      if (std::string(method) == "music" && plain != times_.end() && fast->second > 0) {
        std::printf(", plain reference %.1f us, ratio %.1fx", plain->second,
                    plain->second / fast->second);
      }
      std::printf("\n");
    }
    const auto svd = times_.find("BM_PencilSvd");
    const auto svd_reference = times_.find("BM_PencilSvdReference");
    // Both benchmarks may have been left out by a command-line filter, so the line is printed only
    // when both times exist and the divisor is positive.
    if (svd != times_.end() && svd_reference != times_.end() && svd->second > 0) {
      std::printf("best: matrix pencil SVD %.1f us, Eigen JacobiSVD %.1f us, ratio %.2fx\n",
                  svd->second, svd_reference->second, svd_reference->second / svd->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Both comparisons run before any timing and regardless of the benchmark filter, so no speed is
// reported for results that differ from the references.
int main(int argc, char** argv) {
  if (!CheckEqual()) {
    std::printf("the estimate differs from the plain reference\n");
    return EXIT_FAILURE;
  }
  if (!SamePencilSvd()) {
    std::printf("the matrix pencil SVD differs from Eigen's JacobiSVD\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
