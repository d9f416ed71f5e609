/*
 * Tests the ranging methods and their building blocks in two ways. The fixture tests write channel
 * responses or covariances straight into the algorithm's state through the peer, run one step and
 * read the estimate back. The comparison tests run EstimateDistance on synthetic raw data, then
 * take the intermediate sequences or covariances it left behind and recompute the last stage with
 * a slow, direct reference. Runs append to the per-path results, so tests that loop over cases on
 * one algorithm call ResetVariables before loading the next input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/channel_sounding_algorithm_peer.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using Complex = std::complex<double>;
using ComplexSeq = std::vector<Complex>;
using Ranging = ChannelSoundingAlgorithm::RangingAlgorithm;
using Filtering = ChannelSoundingAlgorithm::ResultFiltering;

constexpr double kC = 299792458.0;
// A bin of a 4096-point transform over 1 MHz channel steps is 1 / (4096 * 1e6) s of round trip;
// the 2 turns that into one-way distance.
constexpr double kZpBin = kC / (2.0 * 4096 * 1e6);  // about 0.0366 m

TEST(FindPeaksInDbTest, CircularScanThresholdAndShift) {
  struct Case {
    const char* name;
    std::vector<double> values;
    double threshold;
    size_t shift;
    bool found;
    std::vector<Ranging::DbPeak> peaks;
  };
  // In {5, 1, 2, 1, 3} the scan wraps: 5 beats both 1 and the last value 3, while 3 loses to the
  // first value 5. A shift of 2 rotates it to {1, 3, 5, 1, 2}, hence peaks at 2 and 4. A peak must
  // be strictly above both neighbours; when none qualifies, the result is the first maximum with
  // found false.
  const Case cases[] = {
      {"index 0 against the last", {5, 1, 2, 1, 3}, 0.0, 0, true, {{0, 5}, {2, 2}}},
      {"threshold is inclusive", {5, 1, 2, 1, 3}, 2.0, 0, true, {{0, 5}, {2, 2}}},
      {"threshold", {5, 1, 2, 1, 3}, 3.0, 0, true, {{0, 5}}},
      {"last index against the first", {1, 0, 0, 2}, 0.0, 0, true, {{3, 2}}},
      {"shift rotates the last values first", {5, 1, 2, 1, 3}, 0.0, 2, true, {{2, 5}, {4, 2}}},
      {"plateau is no peak: first maximum", {2, 3, 3, 1}, 0.0, 0, false, {{1, 3}}},
      {"flat", {1, 1, 1}, 0.0, 0, false, {{0, 1}}},
      {"nothing above the threshold", {5, 1, 2}, 9.0, 0, false, {{0, 5}}},
      {"single value", {4}, 0.0, 0, false, {{0, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails.
    bool found = !c.found;
    EXPECT_EQ(Ranging::FindPeaksInDb(c.values, found, c.threshold, c.shift), c.peaks);
    EXPECT_EQ(found, c.found);
  }
  bool found = true;
  EXPECT_TRUE(Ranging::FindPeaksInDb({}, found, 0.0, 0).empty());
  EXPECT_FALSE(found);
}

TEST(FindPeaksTest, NormalisedMagnitudePeaks) {
  bool found = false;
  auto peaks = Filtering::FindPeaks({Complex(1, 0), Complex(0, 3), Complex(1, 0), Complex(0.5, 0)},
                                    found, 0.0, 0);
  EXPECT_TRUE(found);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].first, 1);
  // Values come back divided by the largest magnitude with their phase kept: 3i becomes i.
  EXPECT_NEAR(std::abs(peaks[0].second - Complex(0, 1)), 0.0, 1e-15);

  // Below 1 % of the largest magnitude is no peak.
  peaks = Filtering::FindPeaks({0.0, 0.005, 0.0, 1.0, 0.0}, found, 0.0, 0);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].first, 3);

  // All zeros: nothing found, (0, NaN).
  peaks = Filtering::FindPeaks(ComplexSeq(8), found, 0.0, 0);
  EXPECT_FALSE(found);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].first, 0);
  // NaN is unequal to itself, so an equality check could not confirm it.
  EXPECT_TRUE(std::isnan(peaks[0].second.real()));
}

TEST(Radix2TransformTest, MatchesTheDefinition) {
  std::mt19937 rng(2);
  std::normal_distribution<double> n(0.0, 1.0);
  ComplexSeq x(64);
  for (auto& v : x) v = Complex(n(rng), n(rng));
  for (int sign : {+1, -1}) {
    ComplexSeq y = x;
    // Works in place on 2^6 = 64 values, hence the copy in y. The expected sums carry no 1/N
    // factor for either sign, so a caller wanting a scaled inverse must divide by itself.
    Ranging::Radix2Transform(y, 6, sign);
    // Stepping by 5 samples both even and odd bins across the whole range without checking all 64.
    for (size_t k = 0; k < 64; k += 5) {
      Complex expected = 0.0;
      for (size_t i = 0; i < 64; ++i) expected += x[i] * std::polar(1.0, sign * 2 * M_PI * k * i / 64.0);
      EXPECT_NEAR(std::abs(y[k] - expected), 0.0, 1e-9);
    }
  }
}

// A ranging fixture that feeds channel responses straight to the methods.
class RangingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the ZP-IFFT and Matrix Pencil tests work on the channel responses that SetResponse or
    // the test body stores, with no autocorrelation needed.
    peer_.use_autocorrelation() = false;
    peer_.selected_path() = 0;
  }

  // Two-way response of paths (distance, amplitude) on consecutive 1 MHz
  // channels 2 to 73.
  void SetResponse(const std::vector<std::pair<double, double>>& paths) {
    ComplexSeq h;
    std::vector<uint8_t> channels;
    for (int ch = 2; ch <= 73; ++ch) {
      Complex v = 0.0;
      // Paths add linearly per channel, so an amplitude of 1.0 contributes 72 unit tones to the
      // response.
      for (const auto& [d, amplitude] : paths) v += amplitude * synthetic::TwoWayTone(d, ch);
      h.push_back(v);
      channels.push_back(static_cast<uint8_t>(ch));
    }
    peer_.channel_list() = channels;
    peer_.channel_responses() = {h};
  }

  // Must stay declared before peer_, which takes a reference to it during construction; members
  // are built in declaration order.
  ChannelSoundingAlgorithm algorithm_;
  ChannelSoundingAlgorithmPeer peer_{algorithm_};
};

TEST_F(RangingTest, ZpIfftSinglePathWithinTwoBins) {
  for (double d : {0.5, 1.5, 4.0, 7.0}) {
    SCOPED_TRACE(d);
    algorithm_.ResetVariables();
    SetResponse({{d, 1.0}});
    peer_.RunZpIfft();
    EXPECT_NEAR(peer_.distance(), d, 2 * kZpBin);
    EXPECT_EQ(peer_.confidence(), 1.0);
    EXPECT_EQ(peer_.per_path_flags(), std::vector<double>{1.0});
    ASSERT_FALSE(peer_.cir_peaks().empty());
    EXPECT_EQ(peer_.cir_peaks().front().first, peer_.distance());
  }
}

TEST_F(RangingTest, ZpIfftTakesTheFirstPeakNotTheStrongest) {
  // The near path is about 8 dB weaker (20 * log10(0.4)), so picking the largest bin would report
  // 25 m.
  SetResponse({{3.0, 0.4}, {25.0, 1.0}});
  peer_.RunZpIfft();
  EXPECT_NEAR(peer_.distance(), 3.0, 2 * kZpBin);
  const auto strongest = std::max_element(
      peer_.cir_peaks().begin(), peer_.cir_peaks().end(),
      [](const auto& a, const auto& b) { return a.second.real() < b.second.real(); });
  EXPECT_NEAR(strongest->first, 25.0, 2 * kZpBin);
  // 2 raised to the recorded amplitude is the bin's magnitude (about the
  // path amplitude with 72 channels and 1/N scaling).
  EXPECT_NEAR(std::pow(2.0, strongest->second.real()), 72.0 / 4096, 0.1 * 72.0 / 4096);
}

TEST_F(RangingTest, ZpIfftWithNothingAboveTheThresholdTakesTheStrongestBin) {
  SetResponse({{3.0, 0.4}, {12.0, 1.0}});
  // No bin rises 1000 dB above the noise, so the peak scan comes back empty and the fallback
  // decides. It takes the largest bin, 12 m, although the 3 m path is nearer, and marks the
  // estimate with confidence 0.
  peer_.threshold_zp_ifft() = 1000.0;
  peer_.RunZpIfft();
  EXPECT_NEAR(peer_.distance(), 12.0, 2 * kZpBin);
  EXPECT_EQ(peer_.confidence(), 0.0);
  EXPECT_EQ(peer_.per_path_flags(), std::vector<double>{0.0});
  EXPECT_EQ(peer_.cir_peaks().size(), 1u);
}

TEST_F(RangingTest, MatrixPencilPoleAngleGivesTheDistance) {
  struct Case {
    double theta;
    double distance;
  };
  // A phase step of theta per 1 MHz channel means a delay of -theta / (2 * pi * 1e6), so one
  // radian is about 23.86 m. Theta -0.5 gives 11.93 m. Theta 0.02 gives -0.48 m, which is kept,
  // while 0.1 would give -2.39 m and wraps to about 147.5 m.
  const double per_radian = kC / (4 * M_PI * 1e6);
  const Case cases[] = {
      {-0.5, 0.5 * per_radian},
      {-2.0, 2.0 * per_radian},
      {0.02, -0.02 * per_radian},  // closer than the shift distance
      // tau would be negative: 1 us is added.
      {0.1, (1e-6 - 0.1 / (2 * M_PI * 1e6)) * kC / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theta);
    algorithm_.ResetVariables();
    ComplexSeq x;
    for (int l = 0; l < 48; ++l) x.push_back(std::polar(1.0, c.theta * l));
    peer_.channel_responses() = {x};
    // Noise-free: only the one pole stands out of the rounding noise.
    peer_.threshold_matrix_pencil_svd() = 150.0;
    peer_.RunMatrixPencil();
    EXPECT_NEAR(peer_.distance(), c.distance, 1e-6);
    EXPECT_EQ(peer_.per_path_distances().size(), 1u);
    // Matrix Pencil records a distance but no flag, and leaves the confidence at 0 even for a
    // perfect input. The flag list can therefore be shorter than the distance list.
    EXPECT_TRUE(peer_.per_path_flags().empty());
    EXPECT_EQ(peer_.confidence(), 0.0);
    ASSERT_EQ(peer_.cir_peaks().size(), 1u);
    EXPECT_NEAR(std::abs(peer_.cir_peaks()[0].second), 1.0, 1e-12);
  }
}

TEST_F(RangingTest, MatrixPencilSinglePathIsNotMirrored) {
  // All distances lie below the unambiguous range of c * 1 us / 2, about 149.9 m. With the pole
  // angle's sign reversed, 3 m would come out near 146.9 m, so the far distances and the near ones
  // both guard the direction of the phase.
  for (double d : {0.4, 3.0, 25.0, 80.0, 140.0}) {
    SCOPED_TRACE(d);
    algorithm_.ResetVariables();
    SetResponse({{d, 1.0}});
    peer_.threshold_matrix_pencil_svd() = 150.0;
    peer_.RunMatrixPencil();
    EXPECT_NEAR(peer_.distance(), d, 1e-3);
  }
  // Two separated paths: two CIR peaks in delay order, shortest first.
  algorithm_.ResetVariables();
  SetResponse({{5.0, 1.0}, {20.0, 0.5}});
  peer_.threshold_matrix_pencil_svd() = 150.0;
  peer_.RunMatrixPencil();
  EXPECT_NEAR(peer_.distance(), 5.0, 1e-3);
  ASSERT_EQ(peer_.cir_peaks().size(), 2u);
  EXPECT_NEAR(peer_.cir_peaks()[1].first, 20.0, 1e-3);
  EXPECT_NEAR(std::abs(peer_.cir_peaks()[0].second), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(peer_.cir_peaks()[1].second), 0.5, 1e-6);
}

// ZP-IFFT of one sequence written the obvious way: two-sided sequence, the
// data in the middle of N zeros, a direct inverse DFT, the noise window and
// the circular peak scan over the rotated levels.
struct PlainZp {
  double distance = 0.0;
  double confidence = 0.0;
  // In order of increasing distance; a returned result holds at least one entry, because the
  // strongest bin stands in when no peak is found.
  std::vector<std::pair<double, double>> peaks;  // distance, bin magnitude
};

PlainZp PlainZpIfft(const ComplexSeq& sequence, bool two_sided, size_t k, size_t n,
                    double noise_interval, double threshold, double shift_distance) {
  ComplexSeq x;
  if (two_sided) {
    const size_t used = std::min(k, sequence.size());
    // Negative lags are the conjugates of the positive ones. The loop stops at 1 so that lag 0
    // enters once, giving 2 * used - 1 values: 95 for 48 lags. The sequence must hold at least one
    // value, or used - 1 would wrap.
    for (size_t l = used - 1; l >= 1; --l) x.push_back(std::conj(sequence[l]));
    for (size_t l = 0; l < used; ++l) x.push_back(sequence[l]);
  } else {
    x = sequence;
  }
  // Where the data sits among the zeros only turns the phase of each bin; the magnitudes and
  // powers used below do not depend on it.
  const size_t before = (n - x.size()) / 2;
  std::vector<double> power(n);
  std::vector<double> magnitude(n);
  for (size_t bin = 0; bin < n; ++bin) {
    Complex sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
      const size_t position = before + i;
      // Reducing the product modulo n keeps the angle within one turn, which limits the rounding
      // error of large arguments.
      sum += x[i] * std::polar(1.0, 2 * M_PI * static_cast<double>((bin * position) % n) / n);
    }
    sum /= static_cast<double>(n);
    power[bin] = std::norm(sum);
    magnitude[bin] = std::abs(sum);
  }
  // Both lengths are metres converted to bins and truncated, and the metres themselves lose their
  // fraction first. A 1 m shift with n = 4096 is 27.3, so 27 bins; with n = 1024 it is 6.
  const auto noise_len = static_cast<size_t>(
      static_cast<double>(static_cast<long long>(n) * static_cast<long long>(noise_interval) * 2) *
      1e6 / kC);
  const auto shift_bins = static_cast<size_t>(
      static_cast<double>(static_cast<long long>(n) * (2 * static_cast<long long>(shift_distance))) *
      1e6 / kC);
  double noise = 0.0;
  // The last shift_bins bins stand for distances just below zero, where a close path can spill
  // over, so the noise window ends right before them. With a shift of 27 bins of 4096 its last bin
  // is 4068.
  for (size_t bin = n - shift_bins - noise_len; bin <= n - shift_bins - 1; ++bin) noise += power[bin];
  const double floor_db = 10 * std::log10(noise / noise_len) + threshold;
  std::vector<double> level(n);
  std::vector<double> rotated_magnitude(n);
  for (size_t i = 0; i < n; ++i) {
    // Bin n - shift_bins moves to index 0 and bin 0 to index shift_bins. With 4096 bins and a 1 m
    // shift, bin 4069 comes first.
    const size_t from = (i + n - shift_bins) % n;
    level[i] = 20 * std::log10(magnitude[from]);
    rotated_magnitude[i] = magnitude[from];
  }
  // Index 27 with a 1 m shift gives about -0.012 m, the part lost by truncating to whole bins. The
  // result is checked to within a few units in the last place, so reordering these operations may
  // break the match.
  auto distance = [&](size_t i) { return (1.0 / (n * 1e6)) * kC * i * 0.5 - shift_distance; };
  PlainZp result;
  for (size_t i = 0; i < n; ++i) {
    const double prev = level[(i + n - 1) % n];
    const double next = level[(i + 1) % n];
    if (level[i] > prev && level[i] >= floor_db && level[i] > next) {
      result.peaks.emplace_back(distance(i), rotated_magnitude[i]);
    }
  }
  result.confidence = result.peaks.empty() ? 0.0 : 1.0;
  if (result.peaks.empty()) {
    // max_element returns the first of equal maxima, so a tie goes to the shorter distance.
    const size_t strongest = std::max_element(level.begin(), level.end()) - level.begin();
    result.peaks.emplace_back(distance(strongest), rotated_magnitude[strongest]);
  }
  result.distance = result.peaks.front().first;
  return result;
}

TEST(ZpIfftTest, MatchesThePlainComputation) {
  struct Case {
    const char* name;
    bool autocorrelation;
    double shift_distance;
    double threshold;
    uint16_t fft_size;
    double snr_db;
  };
  const Case cases[] = {
      {"autocorrelation, 1 m shift", true, 1.0, 20.0, 4096, 20.0},
      {"channel response, 2 m shift", false, 2.0, 20.0, 4096, 20.0},
      {"low threshold: many peaks", true, 2.0, 3.0, 4096, 5.0},
      {"smaller transform", true, 1.0, 10.0, 1024, 15.0},
      {"nothing above the threshold", false, 1.0, 200.0, 4096, 20.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(31);
    synthetic::SyntheticProcedure proc;
    proc.distance_m = 9.4;
    proc.reflections = {{2.5, 0.6}, {7.0, 0.4}};
    proc.snr_db = c.snr_db;
    // Two antenna paths give two estimates from one run, which also tests how their peaks share
    // one list.
    proc.antenna_paths = 2;
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    algorithm.ResetVariables();
    peer.method() = ChannelSoundingAlgorithm::Method::kZpIfft;
    peer.use_autocorrelation() = c.autocorrelation;
    peer.shift_distance() = c.shift_distance;
    peer.threshold_zp_ifft() = c.threshold;
    peer.fft_size() = c.fft_size;
    algorithm.EstimateDistance(synthetic::MakeRawData(proc, rng));
    ASSERT_EQ(peer.per_path_distances().size(), 2u);
    // cir_peaks is one flat list with the peaks of path 0 followed by those of path 1, so this
    // index carries on across the loop over paths.
    size_t cir = 0;
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      // Taking the sequence the algorithm itself produced keeps earlier stages out of the
      // comparison: a mismatch points to the ZP-IFFT step.
      const ComplexSeq& sequence =
          c.autocorrelation ? peer.autocorrelations()[p] : peer.channel_responses()[p];
      const PlainZp plain = PlainZpIfft(sequence, c.autocorrelation, peer.autocorrelation_length(),
                                        c.fft_size, peer.noise_interval(), c.threshold,
                                        c.shift_distance);
      EXPECT_DOUBLE_EQ(peer.per_path_distances()[p], plain.distance);
      EXPECT_EQ(peer.per_path_flags()[p], plain.confidence);
      ASSERT_GE(peer.cir_peaks().size(), cir + plain.peaks.size());
      for (const auto& [d, magnitude] : plain.peaks) {
        EXPECT_DOUBLE_EQ(peer.cir_peaks()[cir].first, d);
        EXPECT_NEAR(std::pow(2.0, peer.cir_peaks()[cir].second.real()) / magnitude, 1.0, 1e-9);
        ++cir;
      }
    }
    // The loop only proves that the expected peaks are there; this catches extra ones at the end.
    EXPECT_EQ(peer.cir_peaks().size(), cir);
  }
}

// Hamming windows and path pre-combining, element by element.
TEST_F(RangingTest, WindowingAndPreCombiningFollowTheirFormulas) {
  std::mt19937 rng(41);
  std::normal_distribution<double> noise(0.0, 1.0);
  auto random_seq = [&](size_t size) {
    ComplexSeq v;
    for (size_t i = 0; i < size; ++i) v.emplace_back(noise(rng), noise(rng));
    return v;
  };
  const size_t m = 9;
  const size_t k = 5;
  peer_.channel_list().resize(m);
  const std::vector<ComplexSeq> responses = {random_seq(m), random_seq(m)};
  // One autocorrelation longer than K (only K values are windowed), one
  // shorter.
  const std::vector<ComplexSeq> autocorrelations = {random_seq(7), random_seq(3)};
  peer_.channel_responses() = responses;
  peer_.autocorrelations() = autocorrelations;
  peer_.autocorrelation_length() = k;
  peer_.RunWindowing();
  for (size_t p = 0; p < 2; ++p) {
    for (size_t i = 0; i < m; ++i) {
      // The divisor is m, not m - 1, so the window is not symmetric: with m = 9 the first weight
      // is 0.08 and the last about 0.19.
      const double w = 0.54 - 0.46 * std::cos(2 * M_PI * i / m);
      EXPECT_NEAR(std::abs(peer_.channel_responses()[p][i] - w * responses[p][i]), 0.0, 1e-12);
    }
    for (size_t j = 0; j < autocorrelations[p].size(); ++j) {
      // Lags take the upper part of a window of 2k + 1 points centred near lag 0, so they fade
      // with distance from it. For k = 5, lag 0 gets about 0.98 and lag 4 about 0.35; lags from k
      // on keep weight 1.
      const double w = j < k ? 0.54 - 0.46 * std::cos(2 * M_PI * (k + j) / (2 * k + 1)) : 1.0;
      EXPECT_NEAR(std::abs(peer_.autocorrelations()[p][j] - w * autocorrelations[p][j]), 0.0,
                  1e-12);
    }
  }

  // Windowing changed both sets in place, so the unwindowed inputs are put back before combining.
  peer_.channel_responses() = responses;
  peer_.autocorrelations() = autocorrelations;
  peer_.pre_combining() = true;
  peer_.use_autocorrelation() = true;
  peer_.RunPreCombining();
  ASSERT_EQ(peer_.pre_combined_autocorrelation().size(), 7u);
  for (size_t j = 0; j < 7; ++j) {
    // The sum is as long as the longest autocorrelation; a shorter one counts as zero past its
    // end, here from lag 3.
    const Complex expected = autocorrelations[0][j] + (j < 3 ? autocorrelations[1][j] : 0.0);
    EXPECT_NEAR(std::abs(peer_.pre_combined_autocorrelation()[j] - expected), 0.0, 1e-12);
  }

  peer_.use_autocorrelation() = false;
  peer_.RunPreCombining();
  ASSERT_EQ(peer_.pre_combined_response().size(), 2 * m - 1);
  for (size_t n = 0; n < 2 * m - 1; ++n) {
    Complex expected = 0.0;
    for (const auto& h : responses) {
      for (size_t i = 0; i < m; ++i) {
        // Each output is the sum of h[i] * conj(h[mirrored]) at the lag i - mirrored = n - (m -
        // 1). With m = 9, n = 8 pairs every value with itself and gives the total power, while n =
        // 0 has just h[0] * conj(h[8]). Pairs reaching outside the response are dropped.
        const long long mirrored = static_cast<long long>(m) - 1 - (static_cast<long long>(n) - i);
        if (mirrored >= 0 && mirrored < static_cast<long long>(m)) {
          expected += h[i] * std::conj(h[mirrored]);
        }
      }
    }
    EXPECT_NEAR(std::abs(peer_.pre_combined_response()[n] - expected), 0.0, 1e-12) << n;
  }
}

// MUSIC spectrum written the obvious way: SVD, steering vector per grid
// point, projection onto the noise vectors.
std::vector<double> PlainMusicSpectrum(const Eigen::MatrixXcd& c, size_t grid, double threshold,
                                       size_t* signal_count) {
  const int l = static_cast<int>(c.rows());
  const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(c, Eigen::ComputeFullU);
  const Eigen::VectorXd& s = svd.singularValues();
  double mid = 0.0;
  // Singular values come in descending order, and the noise level is taken from the third quarter.
  // For l = 48 these are indices 24 to 35, twelve values divided by 12.
  for (int i = l / 2; i < 3 * l / 4; ++i) mid += s(i);
  const double noise = 10 * std::log10(mid / (l / 4));
  const double floor = 10 * std::log10(s(0)) - 30;
  size_t m = 0;
  for (int i = 0; i < l; ++i) {
    const double db = 10 * std::log10(s(i));
    // A singular value counts as signal only if it is within 30 dB of the largest and also more
    // than threshold dB above the noise level.
    if (db > floor && db - noise > threshold) ++m;
  }
  *signal_count = m;
  // At least one and at most ten vectors are treated as signal, but signal_count reports the count
  // before clamping, so a caller can still see 0.
  const int signals = static_cast<int>(std::clamp<size_t>(m, 1, 10));
  // The noise vectors are the last columns of U, since its columns follow the descending singular
  // values.
  const Eigen::MatrixXcd e = svd.matrixU().rightCols(l - signals);
  std::vector<double> spectrum(grid);
  Eigen::VectorXcd a(l);
  for (size_t g = 0; g < grid; ++g) {
    for (int i = 0; i < l; ++i) a(i) = std::polar(1.0, -2 * M_PI * g * i / grid);
    // The projection shrinks where the steering vector is nearly orthogonal to the noise vectors,
    // so the inverse peaks at the delays of the paths.
    spectrum[g] = 10 * std::log10(1.0 / (e.adjoint() * a).squaredNorm());
  }
  return spectrum;
}

TEST(MusicSpectrumTest, MatchesThePlainComputation) {
  struct Case {
    const char* name;
    std::vector<synthetic::Reflection> reflections;
    double snr_db;
    size_t grid;
    // Size of the covariance matrix. It is set as the autocorrelation length before the run, and
    // the test checks that the matrix has that many rows.
    uint8_t k = 48;
  };
  const Case cases[] = {
      {"single path", {}, 20.0, 2048},
      {"two reflections", {{3.0, 0.7}, {8.0, 0.5}}, 25.0, 2048},
      {"grid not a power of two", {{4.0, 0.6}}, 20.0, 1000},
      {"low snr", {}, 0.0, 512},
      {"odd covariance size", {{5.0, 0.5}}, 20.0, 2048, 45},
      {"small covariance", {}, 20.0, 256, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    synthetic::SyntheticProcedure proc;
    proc.distance_m = 6.3;
    proc.reflections = c.reflections;
    proc.snr_db = c.snr_db;
    const auto raw = synthetic::MakeRawData(proc, rng);
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    algorithm.ResetVariables();
    peer.autocorrelation_length() = c.k;
    algorithm.EstimateDistance(raw);
    const Eigen::MatrixXcd& cov = peer.covariances()[0];
    ASSERT_EQ(cov.rows(), c.k);

    size_t fast_m = 0;
    size_t plain_m = 0;
    const auto fast = Ranging::MusicPseudoSpectrum(cov, c.grid, 15.0, &fast_m);
    const auto plain = PlainMusicSpectrum(cov, c.grid, 15.0, &plain_m);
    EXPECT_EQ(fast_m, plain_m);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t g = 0; g < fast.size(); ++g) {
      ASSERT_NEAR(fast[g], plain[g], 1e-6) << "bin " << g;
    }
    // Two nearly equal bins could swap rank within the 1e-6 tolerance, so the strongest bin, which
    // decides the distance, is compared separately.
    EXPECT_EQ(std::max_element(fast.begin(), fast.end()) - fast.begin(),
              std::max_element(plain.begin(), plain.end()) - plain.begin());
  }
}

TEST_F(RangingTest, MusicFindsTheDistanceOnSpacedChannels) {
  std::vector<uint8_t> channels;
  for (int ch = 2; ch <= 78; ch += 2) channels.push_back(static_cast<uint8_t>(ch));
  std::mt19937 rng(4);
  std::shuffle(channels.begin(), channels.end(), rng);
  peer_.step_channel() = channels;
  ComplexSeq h;
  for (uint8_t ch : channels) h.push_back(synthetic::TwoWayTone(10.0, ch));
  peer_.pct_initiator() = {h};
  // The whole two-way phase sits in the initiator's tones, and the reflector contributes plain
  // ones.
  peer_.pct_reflector() = {ComplexSeq(channels.size(), 1.0)};
  peer_.num_antenna_paths() = 1;
  // Has to run before RunMusic: it turns the raw steps into the method's input and finds the
  // channel spacing. The steps arrive shuffled, yet the result must be a spacing of 2.
  peer_.RunCleaning();
  ASSERT_EQ(peer_.channel_spacing(), 2);
  peer_.RunMusic();
  // Bins of c / (2 * 2048 * 2 MHz).
  EXPECT_NEAR(peer_.distance(), 10.0, kC / (2 * 2048 * 2e6));
  EXPECT_EQ(peer_.confidence(), 1.0);
}

TEST_F(RangingTest, MusicWithoutSignalReportsNoConfidence) {
  // All singular values equal: none stands out of the noise (M = 0).
  peer_.covariances() = {Eigen::MatrixXcd::Identity(48, 48)};
  peer_.RunMusic();
  EXPECT_EQ(peer_.confidence(), 0.0);
  EXPECT_EQ(peer_.per_path_flags(), std::vector<double>{0.0});
  EXPECT_TRUE(peer_.cir_peaks().empty());
}

TEST_F(RangingTest, MusicWithAllSignalIsFlatAndTakesTheFirstBin) {
  // A 1x1 covariance: the one vector is signal, the projection is empty and
  // the spectrum infinite everywhere.
  size_t m = 0;
  const auto spectrum =
      Ranging::MusicPseudoSpectrum(Eigen::MatrixXcd::Constant(1, 1, 2.0), 64, 15.0, &m);
  EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(),
                          [](double v) { return v == std::numeric_limits<double>::infinity(); }));

  peer_.covariances() = {Eigen::MatrixXcd::Constant(1, 1, 2.0)};
  peer_.RunMusic();
  // shift_bins = round(2 * 1 m * 2048 * 1 MHz / c) = 14; first bin 0.
  EXPECT_DOUBLE_EQ(peer_.distance(), -(14.0 / 2.0) / 2048 / 1e6 * kC);
  EXPECT_EQ(peer_.confidence(), 0.0);
}

TEST_F(RangingTest, MethodsWithoutInputRecordNoEstimate) {
  // Selected path beyond the data.
  peer_.selected_path() = 3;
  peer_.RunZpIfft();
  peer_.RunMatrixPencil();
  peer_.RunMusic();
  // Each of the three methods appends kNoEstimate, which keeps the distance list in step with the
  // runs. The flags number two because Matrix Pencil adds none.
  EXPECT_EQ(peer_.per_path_distances(),
            std::vector<double>(3, ChannelSoundingAlgorithm::kNoEstimate));
  EXPECT_EQ(peer_.per_path_flags(), std::vector<double>(2, 0.0));
}

}  // namespace
}  // namespace bluetooth_hal::channel_sounding
