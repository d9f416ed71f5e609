/*
 * Compares HankelSvd with Eigen's JacobiSVD on the same matrices. Each case supplies a sequence x,
 * the test spreads it into a Hankel matrix h(i, k) = x[i + k] for Eigen and hands the bare
 * sequence with the row and column counts to HankelSvd. A single HankelSvd object serves all cases
 * in turn, so anything it keeps from a longer sequence must not leak into a shorter one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using Complex = std::complex<double>;
using ComplexSeq = std::vector<Complex>;
using HankelSvd = ChannelSoundingAlgorithm::RangingAlgorithm::HankelSvd;

// Compares representations, not values: +0.0 and -0.0 differ here, and two NaNs with the same bits
// are equal, unlike with ==.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Paths as the estimator sees them: a few decaying exponentials in noise,
// scaled by `level`.
ComplexSeq Paths(int n, double level, double noise, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, noise);
  ComplexSeq x(n);
  for (int i = 0; i < n; ++i) {
    x[i] = std::polar(1.0, -0.31 * i) + 0.5 * std::polar(0.99, -0.47 * i) +
           Complex(gauss(rng), gauss(rng));
    // Scaling follows the noise, so 1e-160 or 1e160 moves the magnitudes towards the ends of the
    // double range without changing the ratio of signal to noise.
    x[i] *= level;
  }
  return x;
}

// The decomposition gives Eigen's JacobiSVD (V only) bit for bit: singular
// values and every element of V. This file is built with the estimator's
// complex arithmetic rules so that the reference divides as it does.
TEST(HankelSvdTest, MatchesEigenJacobiSvdBitForBit) {
  struct Case {
    const char* name;
    ComplexSeq x;
  };
  ComplexSeq sparse(48, Complex(0.0, 0.0));
  sparse[5] = Complex(0.0, 2.0);
  sparse[30] = Complex(-1.0, 0.5);
  ComplexSeq real_only = Paths(33, 1.0, 0.1, 7);
  for (auto& v : real_only) v = Complex(v.real(), 0.0);
  std::vector<Case> cases = {
      {"autocorrelation length", Paths(95, 1.0, 0.05, 1)},
      {"channel responses", Paths(72, 1.0, 0.1, 2)},
      {"shortest", Paths(9, 1.0, 0.1, 3)},
      {"noise only", Paths(40, 0.0, 1.0, 4)},
      {"tiny magnitudes", Paths(60, 1e-160, 0.05, 5)},
      {"huge magnitudes", Paths(60, 1e160, 0.05, 6)},
      {"mostly zeros", sparse},
      {"real values", real_only},
      {"all zeros", ComplexSeq(20, Complex(0.0, 0.0))},
  };
  for (uint32_t seed = 10; seed < 30; ++seed) {
    // Lengths run from 9 (seed 18: 90 % 90 = 0) to 94 (seed 17: 85 + 9).
    cases.push_back({"random length", Paths(9 + static_cast<int>(seed * 5 % 90), 1.0, 0.2, seed)});
  }
  HankelSvd svd;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.x.size());
    // rows + cols - 1 equals n, so i + k reaches exactly the last sample: n = 95 gives 64 rows and
    // 32 columns. rows is never below cols, so there are cols singular values and V is cols by
    // cols.
    const int rows = n - n / 3;
    const int cols = n / 3 + 1;
    Eigen::MatrixXcd h(rows, cols);
    for (int i = 0; i < rows; ++i) {
      for (int k = 0; k < cols; ++k) h(i, k) = c.x[i + k];
    }
    const Eigen::JacobiSVD<Eigen::MatrixXcd> reference(h, Eigen::ComputeFullV);
    svd.Compute(c.x, rows, cols);
    ASSERT_EQ(svd.singularValues().size(), reference.singularValues().size());
    ASSERT_EQ(svd.matrixV().rows(), reference.matrixV().rows());
    ASSERT_EQ(svd.matrixV().cols(), reference.matrixV().cols());
    for (int i = 0; i < cols; ++i) {
      ASSERT_TRUE(SameBits(svd.singularValues()(i), reference.singularValues()(i))) << "s " << i;
      for (int r = 0; r < cols; ++r) {
        const Complex a = svd.matrixV()(r, i);
        const Complex b = reference.matrixV()(r, i);
        ASSERT_TRUE(SameBits(a.real(), b.real()) && SameBits(a.imag(), b.imag()))
            << "V(" << r << ", " << i << ")";
      }
    }
  }
}

}  // namespace
}  // namespace bluetooth_hal::channel_sounding
