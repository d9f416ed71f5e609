// End-to-end accuracy on synthetic procedures: the whole pipeline from raw
// tone data to a distance, with noise, drift, random step order and
// reflections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"
#include "bthal/aidl/channel_sounding/tests/cs_properties.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using synthetic::MakeRawData;
using synthetic::Reflection;
using synthetic::SyntheticProcedure;

struct ErrorStats {
  double mean = 0.0;
  double median = 0.0;
  double p90 = 0.0;
  double worst = 0.0;
  size_t confident = 0;
  size_t within_5cm = 0;
};

// Estimates `count` procedures at distances spread over [lo, hi] with a
// fresh estimator each (no history).
ErrorStats RunProcedures(SyntheticProcedure proc, double lo, double hi, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> distance(lo, hi);
  std::vector<double> errors;
  ErrorStats stats;
  for (int i = 0; i < count; ++i) {
    proc.distance_m = distance(rng);
    const auto raw = MakeRawData(proc, rng);
    ChannelSoundingAlgorithm algorithm;
    algorithm.ResetVariables();
    const double estimate = algorithm.EstimateDistance(raw);
    errors.push_back(std::abs(estimate - proc.distance_m));
    if (errors.back() < 0.05) ++stats.within_5cm;
    if (algorithm.GetConfidenceLevel() == 1.0) ++stats.confident;
  }
  std::sort(errors.begin(), errors.end());
  stats.mean = std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size();
  stats.median = errors[errors.size() / 2];
  stats.p90 = errors[static_cast<size_t>(0.9 * (errors.size() - 1))];
  stats.worst = errors.back();
  return stats;
}

class DistanceAccuracyTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearCsProperties(); }
  void TearDown() override { ClearCsProperties(); }
  static void SetMethod(const char* method) {
    SetCs("change_algo_config", "true");
    SetCs("algo_type", method);
    SetCs("use_post_combining", "true");
    SetCs("ranging_algorithm_shift_distance", "1");
  }
};

TEST_F(DistanceAccuracyTest, MusicSinglePathAcrossPathCounts) {
  for (size_t paths : {1u, 2u, 4u}) {
    SCOPED_TRACE(::testing::Message() << paths << " antenna paths");
    SyntheticProcedure proc;
    proc.snr_db = 20.0;
    proc.drift_per_step = 0.01;
    proc.antenna_paths = paths;
    const ErrorStats stats = RunProcedures(proc, 0.3, 30.0, 60, 100 + paths);
    EXPECT_LT(stats.mean, 0.05);
    EXPECT_LT(stats.worst, 0.15);
    EXPECT_EQ(stats.confident, 60u);
  }
}

TEST_F(DistanceAccuracyTest, MusicWithOneReflectionBehind) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> extra(3.0, 10.0);
  std::vector<double> errors;
  for (int i = 0; i < 80; ++i) {
    SyntheticProcedure proc;
    proc.snr_db = 20.0;
    proc.drift_per_step = 0.01;
    proc.antenna_paths = 2;
    proc.reflections = {Reflection{extra(rng), 0.7}};
    const ErrorStats stats = RunProcedures(proc, 0.3, 30.0, 1, 1000 + i);
    errors.push_back(stats.mean);
  }
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[static_cast<size_t>(0.9 * (errors.size() - 1))], 0.15);
}

TEST_F(DistanceAccuracyTest, MatrixPencilSinglePath) {
  SetMethod("MATRIX_PENCIL");
  SyntheticProcedure proc;
  proc.snr_db = 20.0;
  proc.drift_per_step = 0.01;
  proc.antenna_paths = 2;
  const ErrorStats stats = RunProcedures(proc, 0.3, 30.0, 100, 55);
  // A single path at D comes out at D, not mirrored at 150 m - D. The
  // shortest pole is taken whatever its amplitude, so a noise pole ahead of
  // the line of sight makes an occasional outlier.
  EXPECT_LT(stats.median, 0.03);
  EXPECT_GE(stats.within_5cm, 80u);
  // Matrix pencil reports no validity, so the confidence stays 0.
  EXPECT_EQ(stats.confident, 0u);
}

TEST_F(DistanceAccuracyTest, ZpIfftHoldsAtShortRange) {
  SetMethod("ZP_IFFT");
  SyntheticProcedure proc;
  proc.snr_db = 30.0;
  proc.antenna_paths = 1;
  const ErrorStats stats = RunProcedures(proc, 0.5, 6.0, 40, 77);
  // Within two bins of c / (2 * 4096 MHz).
  EXPECT_LT(stats.worst, 2 * 0.0366 + 0.01);
  EXPECT_EQ(stats.confident, 40u);
}

}  // namespace
}  // namespace bluetooth_hal::channel_sounding
