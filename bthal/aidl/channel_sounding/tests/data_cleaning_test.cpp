/*
 * Checks the cleaning stage, which turns per-step tone products into sorted channel responses,
 * autocorrelations and covariances. Tests write steps, tones and the path count straight into the
 * estimator through the peer, call RunCleaning() and read the results back, so no raw data or size
 * check is involved. Expected values come from pure delays, from hand-made numbers, from a second
 * estimator fed with undisturbed input, or from PlainCovariance(), a slow direct version of the
 * covariance. Inputs can be replaced between runs on one estimator, and with temporal combining
 * on, its history carries over from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>
#include <algorithm>
#include <random>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/channel_sounding_algorithm_peer.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using Complex = std::complex<double>;
using ComplexSeq = std::vector<Complex>;

// Loads per-path two-way responses (reflector side all ones) for `channels`
// in the given measurement order.
class DataCleaningTest : public ::testing::Test {
 protected:
  // Each response must be as long as `channels`, as nothing here checks it. With a reflector of
  // ones the two-way product equals the loaded response exactly. Unlike raw data there is no
  // closing record, so the path count is simply the number of responses.
  void Load(const std::vector<uint8_t>& channels, const std::vector<ComplexSeq>& responses) {
    peer_.step_channel() = channels;
    peer_.pct_initiator() = responses;
    peer_.pct_reflector().assign(responses.size(), ComplexSeq(channels.size(), 1.0));
    peer_.num_antenna_paths() = responses.size();
  }

  // Pure delay: phase linear in the channel only.
  static ComplexSeq Delay(const std::vector<uint8_t>& channels, double distance_m) {
    ComplexSeq h;
    for (uint8_t ch : channels) h.push_back(synthetic::TwoWayTone(distance_m, ch));
    return h;
  }

  ChannelSoundingAlgorithm algorithm_;
  ChannelSoundingAlgorithmPeer peer_{algorithm_};
};

TEST_F(DataCleaningTest, SortsDropsDuplicatesAndFindsTheSpacing) {
  // These values do not follow a delay, so drift compensation is switched off to let them through
  // unrotated and allow exact comparison.
  peer_.drift_compensation() = false;
  // The values 1 to 4 mark the measuring step. Sorted by channel they become 2 or 3 for channel 4,
  // then 4 for channel 7 and 1 for channel 10.
  Load({10, 4, 4, 7}, {{Complex(1, 0), Complex(2, 0), Complex(3, 0), Complex(4, 0)}});
  peer_.RunCleaning();
  EXPECT_EQ(peer_.channel_list(), (std::vector<uint8_t>{4, 7, 10}));
  EXPECT_EQ(peer_.channel_spacing(), 3);
  const ComplexSeq& h = peer_.channel_responses()[0];
  ASSERT_EQ(h.size(), 3u);
  // Either measurement of the repeated channel may be kept; a mixture of the two, such as their
  // mean of 2.5, may not.
  EXPECT_TRUE(h[0] == Complex(2, 0) || h[0] == Complex(3, 0));
  EXPECT_EQ(h[1], Complex(4, 0));
  EXPECT_EQ(h[2], Complex(1, 0));
  // 48 / 3 = 16 lags, but only lags 0 to 2 have channel pairs: the others
  // are 0/0.
  ASSERT_EQ(peer_.autocorrelations()[0].size(), 16u);
  // Lag 2 is a gap of 6 channels, which the pair 4 and 10 provides. Lag 3 would need a gap of 9,
  // wider than the whole span.
  EXPECT_FALSE(std::isnan(peer_.autocorrelations()[0][2].real()));
  EXPECT_TRUE(std::isnan(peer_.autocorrelations()[0][3].real()));

  // The result lists step indices in channel order, and equal channels keep their measuring order:
  // steps 1 and 2 hold channel 4, step 3 channel 7, step 0 channel 10. The indices are 8 bits
  // wide, which limits how many steps can be sorted.
  EXPECT_EQ(ChannelSoundingAlgorithm::DataCleaning::SortPermutation({10, 4, 4, 7}),
            (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST_F(DataCleaningTest, LagCountAndCovarianceSizeFollowTheSpacing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> channels;
    uint8_t spacing;
    size_t lags;
  };
  // Measured in a scrambled order: with every step on the next channel up,
  // channel gap and step gap are proportional and drift cannot be told
  // from delay.
  std::mt19937 rng(5);
  std::vector<uint8_t> every_other;
  for (int ch = 2; ch <= 78; ch += 2) every_other.push_back(static_cast<uint8_t>(ch));
  std::shuffle(every_other.begin(), every_other.end(), rng);
  std::vector<uint8_t> plan = synthetic::ChannelPlan();
  std::shuffle(plan.begin(), plan.end(), rng);
  const Case cases[] = {
      {"channel plan", plan, 1, 48},
      {"every other channel", every_other, 2, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    peer.step_channel() = c.channels;
    // Both paths get the same delay, so the checks on path 0's autocorrelation and path 1's
    // covariance rest on the same known signal.
    peer.pct_initiator() = {Delay(c.channels, 5.0), Delay(c.channels, 5.0)};
    peer.pct_reflector().assign(2, ComplexSeq(c.channels.size(), 1.0));
    peer.num_antenna_paths() = 2;
    peer.RunCleaning();
    EXPECT_EQ(peer.channel_spacing(), c.spacing);
    ASSERT_EQ(peer.autocorrelations().size(), 2u);
    ASSERT_EQ(peer.autocorrelations()[0].size(), c.lags);
    ASSERT_EQ(peer.covariances().size(), 2u);
    EXPECT_EQ(peer.covariances()[0].rows(), static_cast<int>(c.lags));
    EXPECT_EQ(peer.covariances()[0].cols(), static_cast<int>(c.lags));
    // A pure delay: every lag is one unit phasor of the lag times the delay.
    const Complex unit = synthetic::TwoWayTone(5.0, c.spacing) / synthetic::TwoWayTone(5.0, 0);
    for (size_t l : {size_t{0}, size_t{1}, c.lags - 1}) {
      // At 5 m and a spacing of 1 MHz the phase turns by about -0.21 rad per lag, or -9.9 rad at
      // lag 47. Comparing complex values instead of angles avoids having to unwrap that.
      const Complex expected = std::pow(unit, static_cast<double>(l));
      EXPECT_NEAR(std::abs(peer.autocorrelations()[0][l] - expected), 0.0, 1e-9) << "lag " << l;
    }
    // Forward-backward averaging makes the covariance centro-Hermitian.
    const auto& cov = peer.covariances()[1];
    const int len = static_cast<int>(cov.rows());
    // The strides sample the matrix. Each sampled entry is compared with the conjugate of the one
    // mirrored through the centre in both row and column.
    for (int i = 0; i < len; i += 5) {
      for (int k = 0; k < len; k += 7) {
        EXPECT_NEAR(std::abs(cov(i, k) - std::conj(cov(len - 1 - i, len - 1 - k))), 0.0, 1e-12);
      }
    }
  }
}

TEST_F(DataCleaningTest, NoWindowFitsANarrowSpan) {
  std::vector<uint8_t> channels;
  // Channels 10 to 40 span 30, less than the window of 48, so no start channel fits. The matrix is
  // still created at full size and stays exactly zero, so a caller cannot take its presence as a
  // sign of data.
  for (int ch = 10; ch <= 40; ++ch) channels.push_back(static_cast<uint8_t>(ch));
  Load(channels, {Delay(channels, 3.0)});
  peer_.RunCleaning();
  ASSERT_EQ(peer_.covariances().size(), 1u);
  EXPECT_EQ(peer_.covariances()[0].rows(), 48);
  EXPECT_TRUE(peer_.covariances()[0].isZero(0.0));

  // A spacing above K makes neither autocorrelation nor covariance.
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  // 2 / 3 is 0 in integer division, so there are no lags. The autocorrelation list still has its
  // entry for the path, an empty one, while the covariance list itself is empty.
  peer.autocorrelation_length() = 2;
  peer.step_channel() = {2, 5, 8, 11};
  peer.pct_initiator() = {ComplexSeq(4, 1.0)};
  peer.pct_reflector() = {ComplexSeq(4, 1.0)};
  peer.num_antenna_paths() = 1;
  peer.RunCleaning();
  EXPECT_TRUE(peer.autocorrelations()[0].empty());
  EXPECT_TRUE(peer.covariances().empty());
}

// Covariance written the obvious way: one window per start channel, x*x^H
// and m*m^T summed, element-wise division, forward-backward average.
Eigen::MatrixXcd PlainCovariance(const std::vector<uint8_t>& list, const ComplexSeq& h,
                                 int spacing, int len) {
  Eigen::MatrixXcd r = Eigen::MatrixXcd::Zero(len, len);
  Eigen::MatrixXd n = Eigen::MatrixXd::Zero(len, len);
  // The list must be sorted and not empty, since its ends serve as lowest and highest channel. The
  // bound counts `len` channels, not `len` * spacing: with spacing 2, 24 lags and channels up to
  // 78, the last start is 54 and its window reaches to 100. Channels that are not there stay zero
  // in both `x` and `m`.
  for (int c0 = list.front(); c0 + len <= list.back(); ++c0) {
    Eigen::VectorXcd x = Eigen::VectorXcd::Zero(len);
    Eigen::VectorXd m = Eigen::VectorXd::Zero(len);
    for (int l = 0; l < len; ++l) {
      const auto it = std::find(list.begin(), list.end(), c0 + l * spacing);
      if (c0 + l * spacing <= 255 && it != list.end()) {
        x(l) = h[it - list.begin()];
        m(l) = 1.0;
      }
    }
    r += x * x.adjoint();
    // Counts, for each pair of lags, the windows in which both channels were measured, so gaps do
    // not pull the average towards zero.
    n += m * m.transpose();
  }
  for (int i = 0; i < len; ++i) {
    // A pair that was never measured gives 0 here, whereas an autocorrelation lag without pairs
    // gives NaN.
    for (int k = 0; k < len; ++k) r(i, k) = n(i, k) > 0.0 ? r(i, k) / n(i, k) : Complex(0.0, 0.0);
  }
  // A separate matrix is needed because every entry also reads its mirrored partner; averaging in
  // place would mix in entries already changed.
  Eigen::MatrixXcd c(len, len);
  for (int i = 0; i < len; ++i) {
    for (int k = 0; k < len; ++k) {
      c(i, k) = 0.5 * (r(i, k) + std::conj(r(len - 1 - i, len - 1 - k)));
    }
  }
  return c;
}

TEST_F(DataCleaningTest, CovarianceMatchesThePlainSlidingWindow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> channels;
    uint8_t k;
  };
  std::mt19937 rng(21);
  std::vector<uint8_t> sparse;  // gaps and repeats, spacing 1
  std::uniform_int_distribution<int> pick(2, 78);
  for (int i = 0; i < 60; ++i) sparse.push_back(static_cast<uint8_t>(pick(rng)));
  // Two neighbouring channels are added so that the spacing is 1 whatever the random draw
  // produced.
  sparse.push_back(40);
  sparse.push_back(41);
  std::vector<uint8_t> every_other_with_gaps;
  for (int ch = 2; ch <= 78; ch += 2) {
    if (ch % 10 != 0) every_other_with_gaps.push_back(static_cast<uint8_t>(ch));
  }
  // With K = 10 and a spacing of 3 the window has 10 / 3 = 3 lags, so the division has to round
  // down on both sides of the comparison.
  std::vector<uint8_t> every_third;
  for (int ch = 3; ch <= 78; ch += 3) every_third.push_back(static_cast<uint8_t>(ch));
  std::vector<uint8_t> high;  // windows reach past channel 255
  for (int ch = 200; ch <= 255; ++ch) high.push_back(static_cast<uint8_t>(ch));
  const Case cases[] = {
      {"channel plan", synthetic::ChannelPlan(), 48},
      {"random channels with repeats", sparse, 20},
      {"every other channel with gaps", every_other_with_gaps, 48},
      {"every third channel, K not a multiple", every_third, 10},
      {"top of the channel range", high, 48},
      {"span narrower than the window", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, 48},
  };
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    std::vector<uint8_t> steps = c.channels;
    std::shuffle(steps.begin(), steps.end(), rng);
    ComplexSeq a;
    ComplexSeq b;
    for (size_t s = 0; s < steps.size(); ++s) {
      // Path `a` is pure noise and path `b` a noisy 7 m delay, so agreement cannot depend on the
      // signal having structure.
      a.emplace_back(noise(rng), noise(rng));
      b.push_back(synthetic::TwoWayTone(7.0, steps[s]) + 0.3 * Complex(noise(rng), noise(rng)));
    }
    peer.step_channel() = steps;
    peer.pct_initiator() = {a, b};
    peer.pct_reflector().assign(2, ComplexSeq(steps.size(), 1.0));
    peer.num_antenna_paths() = 2;
    peer.autocorrelation_length() = c.k;
    peer.RunCleaning();
    const int spacing = peer.channel_spacing();
    const int len = c.k / spacing;
    ASSERT_EQ(peer.covariances().size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      // The plain version starts from the channel list and responses that cleaning produced.
      // Sorting, dropped repeats and drift compensation are therefore common to both sides, and
      // the comparison covers the covariance step alone.
      const Eigen::MatrixXcd expected =
          PlainCovariance(peer.channel_list(), peer.channel_responses()[p], spacing, len);
      const Eigen::MatrixXcd& actual = peer.covariances()[p];
      ASSERT_EQ(actual.rows(), len);
      ASSERT_EQ(actual.cols(), len);
      // The tolerance has a fixed part because the narrow-span case expects a zero matrix, where a
      // purely relative limit would be zero too.
      EXPECT_LE((actual - expected).cwiseAbs().maxCoeff(), 1e-9 * (1.0 + expected.cwiseAbs().maxCoeff()))
          << "path " << p;
    }
  }
}

TEST_F(DataCleaningTest, DriftCompensationRemovesACommonRotationPerStep) {
  // Steps in a scrambled order; the same rotation per step on every path.
  std::vector<uint8_t> channels = synthetic::ChannelPlan();
  std::mt19937 rng(3);
  std::shuffle(channels.begin(), channels.end(), rng);
  const double beta = 0.01;
  ComplexSeq drifted_a = Delay(channels, 4.0);
  ComplexSeq drifted_b = Delay(channels, 11.0);
  // The rotation follows the step index, not the channel, and reaches 0.73 rad at the last of the
  // 74 steps. Path b also gets a constant turn of 1 rad, which is not drift and has to survive.
  for (size_t s = 0; s < channels.size(); ++s) {
    drifted_a[s] *= std::polar(1.0, beta * s);
    drifted_b[s] *= std::polar(1.0, beta * s + 1.0);
  }
  Load(channels, {drifted_a, drifted_b});
  peer_.RunCleaning();

  // The reference takes the same steps without drift through the same cleaning, so both results
  // end up in the same channel order.
  ChannelSoundingAlgorithm clean;
  ChannelSoundingAlgorithmPeer clean_peer(clean);
  clean_peer.step_channel() = channels;
  clean_peer.pct_initiator() = {Delay(channels, 4.0), Delay(channels, 11.0)};
  clean_peer.pct_reflector().assign(2, ComplexSeq(channels.size(), 1.0));
  clean_peer.num_antenna_paths() = 2;
  clean_peer.RunCleaning();

  for (size_t i = 0; i < peer_.channel_list().size(); ++i) {
    // A pure delay is left as it is, and the drift is gone.
    EXPECT_NEAR(std::abs(clean_peer.channel_responses()[0][i] -
                         synthetic::TwoWayTone(4.0, clean_peer.channel_list()[i])),
                0.0, 1e-9);
    EXPECT_NEAR(std::abs(peer_.channel_responses()[0][i] - clean_peer.channel_responses()[0][i]),
                0.0, 1e-9);
    EXPECT_NEAR(std::abs(peer_.channel_responses()[1][i] -
                         std::polar(1.0, 1.0) * clean_peer.channel_responses()[1][i]),
                0.0, 1e-9);
  }
}

TEST_F(DataCleaningTest, TemporalCombiningWeighsEarlierProcedures) {
  peer_.drift_compensation() = false;
  peer_.temporal_combining() = true;
  peer_.cleaning_temporal_weight() = 0.5;
  // Two entries including the current procedure, so just one earlier procedure contributes.
  peer_.cleaning_buffer_size() = 2;
  const std::vector<uint8_t> channels = {2, 3, 4, 5};
  const ComplexSeq first = {Complex(2, 0), Complex(1, 1), Complex(0, 1), Complex(1, 0)};
  const ComplexSeq second = {Complex(4, 0), Complex(0, 2), Complex(2, 2), Complex(1, 1)};
  const ComplexSeq third = {Complex(1, 0), Complex(1, 0), Complex(1, 0), Complex(1, 0)};

  // One entry: responses unchanged, autocorrelation divided by its lag 0.
  Load(channels, {first});
  peer_.RunCleaning();
  EXPECT_EQ(peer_.channel_responses()[0], first);
  const ComplexSeq r1 = peer_.autocorrelations()[0];
  EXPECT_EQ(r1[0], Complex(1.0, 0.0));

  // Supplies each procedure's autocorrelation on its own. Temporal combining is not switched on
  // here, so reusing the estimator for three inputs does not mix them.
  ChannelSoundingAlgorithm single;
  ChannelSoundingAlgorithmPeer single_peer(single);
  single_peer.drift_compensation() = false;
  auto raw_autocorrelation = [&](const ComplexSeq& h) {
    single_peer.step_channel() = channels;
    single_peer.pct_initiator() = {h};
    single_peer.pct_reflector() = {ComplexSeq(4, 1.0)};
    single_peer.num_antenna_paths() = 1;
    single_peer.RunCleaning();
    // Returned by value, so the result stays valid after the next run replaces the estimator's own
    // copy.
    return single_peer.autocorrelations()[0];
  };
  const ComplexSeq a1 = raw_autocorrelation(first);
  const ComplexSeq a2 = raw_autocorrelation(second);
  const ComplexSeq a3 = raw_autocorrelation(third);

  Load(channels, {second});
  peer_.RunCleaning();
  for (size_t i = 0; i < 4; ++i) {
    // The responses are a plain weighted sum, not divided by the total weight: the first channel
    // gives 4 + 0.5 * 2 = 5.
    EXPECT_NEAR(std::abs(peer_.channel_responses()[0][i] - (second[i] + 0.5 * first[i])), 0.0,
                1e-12);
    // Each autocorrelation is divided by its own lag 0 before weighting, so a stronger procedure
    // does not count for more. Lag 0 of the sum is therefore 1.5, not 1.
    EXPECT_NEAR(std::abs(peer_.autocorrelations()[0][i] - (a2[i] / a2[0] + 0.5 * a1[i] / a1[0])),
                0.0, 1e-12);
  }
  // The buffer holds two procedures: the first has dropped out.
  Load(channels, {third});
  peer_.RunCleaning();
  for (size_t i = 0; i < 4; ++i) {
    // On the first channel this is 1 + 0.5 * 4 = 3. If the oldest procedure were still held at
    // weight 0.25, the result would be 3.5.
    EXPECT_NEAR(std::abs(peer_.channel_responses()[0][i] - (third[i] + 0.5 * second[i])), 0.0,
                1e-12);
    EXPECT_NEAR(std::abs(peer_.autocorrelations()[0][i] - (a3[i] / a3[0] + 0.5 * a2[i] / a2[0])),
                0.0, 1e-12);
  }
  // A procedure of another shape is not combined with the history.
  Load({2, 3, 4}, {ComplexSeq(3, Complex(1, 0))});
  peer_.RunCleaning();
  // Exact equality shows that nothing was added. The history holds four channels per entry and
  // this procedure three, so an element-wise sum has no matching partner for each value.
  EXPECT_EQ(peer_.channel_responses()[0], ComplexSeq(3, Complex(1, 0)));
}

}  // namespace
}  // namespace bluetooth_hal::channel_sounding
