/*
 * Drives the estimator from raw tone data to a distance and checks both the answer and the state
 * left behind. Input comes mainly from Procedure(), which wraps the synthetic generator with a
 * fixed seed; a test may trim or damage it, then calls ResetVariables() and EstimateDistance() and
 * reads internals through the peer. ResetVariables() goes first because it empties the
 * per-procedure data and loads the process-wide properties, while the distance and CIR histories
 * and the chosen method outlive it. The CIR filter is also run alone and compared with
 * PlainCirFirstPeak(), a direct rewrite of the same sum.
 */
#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "bthal/aidl/channel_sounding/testing/channel_sounding_algorithm_peer.h"
#include "bthal/aidl/channel_sounding/tests/cs_properties.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using synthetic::MakeRawData;
using synthetic::SyntheticProcedure;
using Method = ChannelSoundingAlgorithm::Method;

// Compared with exact equality, so it cannot be NaN. It is a separate answer from 0.0, which is
// what a negative distance is clamped to.
constexpr double kNoEstimate = ChannelSoundingAlgorithm::kNoEstimate;

// The generator is seeded anew on each call, so equal arguments give identical data; the distance
// filtering test needs this to run two estimators on the same input. The drift of 0.01 rad per
// step adds up to 0.73 rad at the last of the 74 steps, and the steps are shuffled, so drift does
// not line up with channel number.
ChannelSoudingRawData Procedure(double distance_m, size_t paths = 1, uint32_t seed = 1,
                                double snr_db = 25.0) {
  std::mt19937 rng(seed);
  SyntheticProcedure proc;
  proc.distance_m = distance_m;
  proc.antenna_paths = paths;
  proc.snr_db = snr_db;
  proc.drift_per_step = 0.01;
  return MakeRawData(proc, rng);
}

// The first `steps` steps of a procedure.
ChannelSoudingRawData Truncated(ChannelSoudingRawData raw, size_t steps) {
  // The procedure is taken by value, so the caller's copy stays whole. `steps` must not exceed the
  // number of steps present, or resize would append channel 0. As the steps are shuffled, the kept
  // ones are a scattered subset of the channels, not the lowest ones.
  raw.stepChannels.resize(steps);
  for (auto* side : {&raw.initiatorData, &raw.reflectorData}) {
    for (auto& record : *side->stepTonePcts) {
      // Shorter records are left alone: the closing initiator record holds one value and the
      // closing reflector record none, and an unconditional resize would pad both with zero tones.
      if (record && record->tonePcts.size() > steps) record->tonePcts.resize(steps);
    }
  }
  return raw;
}

TEST(ChannelSoundingAlgorithmTest, CreateGivesTheEstimatorWithNoEstimateYet) {
  auto estimator = ChannelSoundingAlgorithm::Create();
  ASSERT_NE(estimator, nullptr);
  estimator->ResetVariables();
  EXPECT_EQ(estimator->GetConfidenceLevel(), 0.0);
  ChannelSoudingRawData empty;
  EXPECT_EQ(estimator->EstimateDistance(empty), kNoEstimate);
  // The first call had no initiator list; this one has a list with no records. Both must end in
  // the same answer, without a record being read.
  empty.initiatorData.stepTonePcts.emplace();
  EXPECT_EQ(estimator->EstimateDistance(empty), kNoEstimate);
}

TEST(ChannelSoundingAlgorithmTest, FourteenStepsAreTooFewFifteenRun) {
  const auto full = Procedure(4.0, 1, 3, 40.0);
  ChannelSoundingAlgorithm algorithm;
  algorithm.ResetVariables();
  EXPECT_EQ(algorithm.EstimateDistance(Truncated(full, 14)), kNoEstimate);
  EXPECT_EQ(algorithm.GetConfidenceLevel(), 0.0);

  algorithm.ResetVariables();
  // Fifteen scattered channels out of 74 are enough to run but not enough to promise accuracy, so
  // just a usable, non-negative result is required even at 40 dB.
  const double estimate = algorithm.EstimateDistance(Truncated(full, 15));
  EXPECT_NE(estimate, kNoEstimate);
  EXPECT_GE(estimate, 0.0);
}

TEST(ChannelSoundingAlgorithmTest, DefaultEstimateIsMusicWithPostCombining) {
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  EXPECT_NEAR(algorithm.EstimateDistance(Procedure(7.5, 3)), 7.5, 0.1);
  EXPECT_EQ(algorithm.GetConfidenceLevel(), 1.0);
  // One entry per antenna path. The raw data carries four records per side, and the closing one is
  // not counted as a path.
  EXPECT_EQ(peer.per_path_distances().size(), 3u);
  EXPECT_EQ(peer.per_path_flags().size(), 3u);
  // MUSIC records no CIR peaks.
  EXPECT_TRUE(peer.cir_peaks().empty());
  // Reset empties the per-procedure data.
  algorithm.ResetVariables();
  EXPECT_TRUE(peer.per_path_distances().empty());
  EXPECT_TRUE(peer.channel_list().empty());
  // The idle spacing is 1 rather than 0, because the lag count is the autocorrelation length
  // divided by the spacing.
  EXPECT_EQ(peer.channel_spacing(), 1);
  EXPECT_EQ(peer.distance(), kNoEstimate);
  EXPECT_EQ(algorithm.GetConfidenceLevel(), 0.0);
}

TEST(ChannelSoundingAlgorithmTest, ReflectorWithoutValuesUsesInitiatorMagnitudes) {
  std::mt19937 rng(9);
  SyntheticProcedure proc;
  proc.distance_m = 12.0;
  proc.snr_db = 30.0;
  proc.reflector_values = false;
  const auto raw = MakeRawData(proc, rng);
  ASSERT_TRUE((*raw.reflectorData.stepTonePcts)[0]->tonePcts.empty());
  platform::testing::LogCapture cap;
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  // With no reflector values the initiator tones carry the whole two-way phase, so the distance
  // must come out as usual and the empty reflector record must not trip the size check.
  EXPECT_NEAR(algorithm.EstimateDistance(raw), 12.0, 0.1);
  EXPECT_FALSE(cap.Contains("CheckPCTSize"));
  const auto& initiator = (*raw.initiatorData.stepTonePcts)[0]->tonePcts;
  ASSERT_EQ(peer.pct_reflector()[0].size(), initiator.size());
  // The filled-in reflector value is the initiator's magnitude with a zero imaginary part. A
  // positive real factor leaves the phase of the two-way product untouched, and the phase is what
  // holds the distance. Step 5 is just a sample.
  EXPECT_DOUBLE_EQ(peer.pct_reflector()[0][5].real(),
                   std::hypot(initiator[5].real, initiator[5].imaginary));
  EXPECT_EQ(peer.pct_reflector()[0][5].imag(), 0.0);
}

TEST(ChannelSoundingAlgorithmTest, LastInitiatorRecordIsNeverRead) {
  // Three records give two antenna paths; the third is short and would fail
  // the size checks if it were read.
  auto raw = Procedure(3.0, 2);
  // The generator writes one record more than there are antenna paths. The third initiator record
  // holds a single value against 74 steps, so reading it as a path would end in a size mismatch.
  ASSERT_EQ(raw.initiatorData.stepTonePcts->size(), 3u);
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  EXPECT_NEAR(algorithm.EstimateDistance(raw), 3.0, 0.1);
  EXPECT_EQ(peer.num_antenna_paths(), 2u);
  EXPECT_EQ(peer.pct_initiator().size(), 2u);
}

TEST(ChannelSoundingAlgorithmTest, FailedSizeChecksAreLoggedAndGiveNoEstimate) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one damages the
    // procedure in place, which is why the loop builds a new one per case.
    void (*mutate)(ChannelSoudingRawData&);
    const char* log;
  };
  // With two paths there are three records per side. Cutting the initiator list to one leaves zero
  // paths, which counts as empty, while cutting the reflector list to one leaves too few for the
  // two paths. The short reflector record keeps 20 values instead of none, since a reflector
  // without any values is accepted and filled from the initiator magnitudes.
  const Case cases[] = {
      {"null initiator list",
       [](ChannelSoudingRawData& r) { r.initiatorData.stepTonePcts.reset(); },
       "CheckPCTSize empty pct_initiator_"},
      {"one initiator record",
       [](ChannelSoudingRawData& r) { r.initiatorData.stepTonePcts->resize(1); },
       "CheckPCTSize empty pct_initiator_"},
      {"null reflector list", [](ChannelSoudingRawData& r) { r.reflectorData.stepTonePcts.reset(); },
       "CheckPCTSize empty pct_reflector_"},
      {"reflector with fewer records",
       [](ChannelSoudingRawData& r) { r.reflectorData.stepTonePcts->resize(1); },
       "CheckPCTSize pct_initiator_ and pct_reflector_ AP size mismatch"},
      {"short initiator record",
       [](ChannelSoudingRawData& r) { (*r.initiatorData.stepTonePcts)[1]->tonePcts.pop_back(); },
       "CheckPCTSize step_channel_.size() != pct_initiator_.size() at AP 1"},
      {"null initiator record",
       [](ChannelSoudingRawData& r) { (*r.initiatorData.stepTonePcts)[1].reset(); },
       "CheckPCTSize step_channel_.size() != pct_initiator_.size() at AP 1"},
      {"short reflector record",
       [](ChannelSoudingRawData& r) { (*r.reflectorData.stepTonePcts)[0]->tonePcts.resize(20); },
       "CheckPCTSize step_channel_.size() != pct_reflector_.size() at AP 0"},
      {"null reflector record",
       [](ChannelSoudingRawData& r) { (*r.reflectorData.stepTonePcts)[1].reset(); },
       "CheckPCTSize step_channel_.size() != pct_reflector_.size() at AP 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = Procedure(5.0, 2);
    c.mutate(raw);
    platform::testing::LogCapture cap;
    ChannelSoundingAlgorithm algorithm;
    algorithm.ResetVariables();
    EXPECT_EQ(algorithm.EstimateDistance(raw), kNoEstimate);
    EXPECT_EQ(algorithm.GetConfidenceLevel(), 0.0);
    EXPECT_TRUE(cap.Contains(c.log, android::base::WARNING)) << cap.Dump();
    // Exactly one line means the check stops at its first failure. The caller's own message is
    // spelled with a small c in checkPCTSize, so it does not add to this count.
    EXPECT_EQ(cap.Count("CheckPCTSize"), 1u);
    EXPECT_TRUE(cap.Contains("EstimateDistance checkPCTSize fail", android::base::WARNING));
  }
}

TEST(ChannelSoundingAlgorithmTest, RemoteDataIsBoundsChecked) {
  // Extra reflector records and values beyond the step list are ignored.
  auto raw = Procedure(6.0, 1);
  auto& reflector = *raw.reflectorData.stepTonePcts;
  // The copy is made before the extra value is appended, so the two kinds of surplus stay apart: a
  // third record for a single path, and a 75th value in a record for 74 steps.
  reflector.push_back(reflector[0]);
  reflector[0]->tonePcts.push_back({1.0, 0.0});
  ChannelSoundingAlgorithm algorithm;
  algorithm.ResetVariables();
  EXPECT_NEAR(algorithm.EstimateDistance(raw), 6.0, 0.1);

  // More steps than the 8-bit step index holds.
  ChannelSoudingRawData big;
  // The record lengths agree with the 300 steps and there is one path plus a closing record, so
  // the size checks have nothing to object to and the step count itself must cause the refusal. An
  // 8-bit index stops at 255.
  big.stepChannels.assign(300, 10);
  big.initiatorData.stepTonePcts.emplace(2);
  big.reflectorData.stepTonePcts.emplace(2);
  for (auto* side : {&big.initiatorData, &big.reflectorData}) {
    (*side->stepTonePcts)[0].emplace();
    (*side->stepTonePcts)[0]->tonePcts.assign(300, {1.0, 0.0});
  }
  algorithm.ResetVariables();
  EXPECT_EQ(algorithm.EstimateDistance(big), kNoEstimate);
}

TEST(ChannelSoundingAlgorithmTest, NonFiniteToneValuesGiveNoEstimate) {
  // Every method: ZP-IFFT once took bin 0 of an all-NaN transform and
  // answered 0 m.
  for (Method method : {Method::kMusic, Method::kMatrixPencil, Method::kZpIfft}) {
    // 1e300 is finite on input but overflows once squared: 1e600 is far above the largest double,
    // about 1.8e308. A check of the raw values alone would therefore let it through.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
      SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(method) << " " << bad);
      // Both antenna paths are spoiled, at different steps, so no intact path is left that could
      // supply an answer.
      auto raw = Procedure(5.0, 2);
      (*raw.reflectorData.stepTonePcts)[0]->tonePcts[7] = {bad, bad};
      (*raw.reflectorData.stepTonePcts)[1]->tonePcts[3] = {bad, 0.0};
      ChannelSoundingAlgorithm algorithm;
      ChannelSoundingAlgorithmPeer peer(algorithm);
      algorithm.ResetVariables();
      peer.method() = method;
      EXPECT_EQ(algorithm.EstimateDistance(raw), kNoEstimate);
      EXPECT_EQ(algorithm.GetConfidenceLevel(), 0.0);
    }
  }
}

class ChannelSoundingPropertiesTest : public ::testing::Test {
 protected:
  // Clearing comes first because change_algo_config is among the names it empties. Without that
  // switch the other properties would be ignored.
  void SetUp() override {
    ClearCsProperties();
    SetCs("change_algo_config", "true");
  }
  void TearDown() override { ClearCsProperties(); }
  // The fixture object, and this estimator with it, is built before SetUp() runs. Property values
  // reach it through ResetVariables(), so a test must set its properties before that call. The
  // peer refers to the estimator and has to be declared after it.
  ChannelSoundingAlgorithm algorithm_;
  ChannelSoundingAlgorithmPeer peer_{algorithm_};
};

TEST_F(ChannelSoundingPropertiesTest, IgnoredWhileChangeAlgoConfigIsFalse) {
  SetCs("change_algo_config", "false");
  SetCs("algo_type", "ZP_IFFT");
  SetCs("use_post_combining", "false");
  SetCs("autocorr_K", "10");
  SetCs("ranging_algorithm_fft_size", "1024");
  algorithm_.ResetVariables();
  EXPECT_EQ(peer_.method(), Method::kMusic);
  EXPECT_TRUE(peer_.post_combining());
  EXPECT_EQ(peer_.autocorrelation_length(), 48);
  EXPECT_EQ(peer_.fft_size(), 4096);
  // Neither this value nor the MUSIC threshold was set above; they show which defaults are in
  // force. The built-in ones are 1.0 and 15.0, while enabled but unset properties would give 2.0
  // and 20.0.
  EXPECT_EQ(peer_.shift_distance(), 1.0);
  EXPECT_EQ(peer_.threshold_music_svd(), 15.0);
}

TEST_F(ChannelSoundingPropertiesTest, UnsetPropertiesGiveThePropertyDefaults) {
  algorithm_.ResetVariables();
  EXPECT_EQ(peer_.method(), Method::kMusic);
  // Turning on change_algo_config without setting anything else already changes behaviour:
  // post-combining goes from on to off, the shift from 1 to 2 and the MUSIC threshold from 15 to
  // 20.
  EXPECT_FALSE(peer_.post_combining());
  EXPECT_EQ(peer_.shift_distance(), 2.0);
  EXPECT_EQ(peer_.threshold_music_svd(), 20.0);
  EXPECT_TRUE(peer_.use_autocorrelation());
  EXPECT_DOUBLE_EQ(peer_.cleaning_temporal_weight(), 0.9);
  EXPECT_DOUBLE_EQ(peer_.cir_step(), 0.05);
  EXPECT_DOUBLE_EQ(peer_.cir_spread(), 0.3);
}

TEST_F(ChannelSoundingPropertiesTest, AlgoTypeIsCaseSensitive) {
  SetCs("algo_type", "ZP_IFFT");
  algorithm_.ResetVariables();
  EXPECT_EQ(peer_.method(), Method::kZpIfft);
  // An unknown name keeps the method already in use. Starting from ZP_IFFT makes that visible,
  // because a fall back to the default would show MUSIC instead.
  SetCs("algo_type", "music");
  algorithm_.ResetVariables();
  EXPECT_EQ(peer_.method(), Method::kZpIfft);
  SetCs("algo_type", "MATRIX_PENCIL");
  algorithm_.ResetVariables();
  EXPECT_EQ(peer_.method(), Method::kMatrixPencil);
}

TEST_F(ChannelSoundingPropertiesTest, IntegersAreTruncatedAndUnusableSizesFallBack) {
  SetCs("selected_ap", "257");                           // low 8 bits: 1
  SetCs("autocorr_K", "-1");                             // 255
  SetCs("ranging_algorithm_fft_size", "65552");          // 16, a power of two
  SetCs("ranging_algorithm_music_size", "65536");        // 0: falls back
  SetCs("data_cleaning_buffer_max_size", "256");         // 0: falls back
  SetCs("result_filtering_buffer_max_size", "0");        // falls back
  SetCs("result_filtering_cir_step_size", "0");          // divides: falls back
  SetCs("result_filtering_cir_std", "-5");               // falls back
  SetCs("data_cleaning_temporal_weight", "not a number");  // default 90
  algorithm_.ResetVariables();
  // An index is accepted here without a range check, since the number of paths is known only once
  // a procedure arrives; an index beyond the paths then ends in kNoEstimate.
  EXPECT_EQ(peer_.selected_path(), 1);
  EXPECT_EQ(peer_.autocorrelation_length(), 255);
  EXPECT_EQ(peer_.fft_size(), 16);
  EXPECT_EQ(peer_.music_size(), 2048);
  EXPECT_EQ(peer_.cleaning_buffer_size(), 10);
  EXPECT_EQ(peer_.filtering_buffer_size(), 10);
  EXPECT_DOUBLE_EQ(peer_.cir_step(), 0.05);
  EXPECT_DOUBLE_EQ(peer_.cir_spread(), 0.3);
  EXPECT_DOUBLE_EQ(peer_.cleaning_temporal_weight(), 0.9);

  // 1000 is not a power of two, 0 and 65536 are both zero in 16 bits, and 1 is refused although it
  // is 2^0. The size in force before the loop was 16, so 4096 shows that a bad value brings back
  // the default and not the previous size.
  for (const char* size : {"1000", "0", "65536", "1"}) {
    SCOPED_TRACE(size);
    SetCs("ranging_algorithm_fft_size", size);
    algorithm_.ResetVariables();
    EXPECT_EQ(peer_.fft_size(), 4096);
  }
}

TEST_F(ChannelSoundingPropertiesTest, UnusableSettingsAnswerNoEstimate) {
  struct Case {
    const char* name;
    const char* property;
    const char* value;
  };
  // These values survive loading and can be judged only against a procedure. Path index 3 does not
  // exist among two paths, and a transform of 16 cannot hold the 48 lags that a spacing of 1
  // gives.
  const Case cases[] = {
      {"selected path beyond the paths", "selected_ap", "3"},
      {"sequence longer than the transform", "ranging_algorithm_fft_size", "16"},
      {"noise window outside the transform", "ranging_algorithm_noise_est_interval", "10000"},
      {"empty noise window", "ranging_algorithm_noise_est_interval", "0"},
      {"shift beyond the transform", "ranging_algorithm_shift_distance", "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSoundingAlgorithm algorithm;
    SetCs("algo_type", "ZP_IFFT");
    SetCs(c.property, c.value);
    algorithm.ResetVariables();
    EXPECT_EQ(algorithm.EstimateDistance(Procedure(5.0, 2)), kNoEstimate);
    EXPECT_EQ(algorithm.GetConfidenceLevel(), 0.0);
    // Properties are shared by the whole process, so the bad value is emptied again; otherwise the
    // next case could fail for this case's reason.
    SetCs(c.property, "");
  }
}

TEST_F(ChannelSoundingPropertiesTest, PostCombiningWithMatrixPencilTakesTheFirstPath) {
  SetCs("algo_type", "MATRIX_PENCIL");
  SetCs("use_post_combining", "true");
  algorithm_.ResetVariables();
  const double estimate = algorithm_.EstimateDistance(Procedure(9.0, 3, 4, 30.0));
  ASSERT_EQ(peer_.per_path_distances().size(), 3u);
  // Matrix pencil leaves no validity flags, so there is no set of valid paths from which to take
  // the nearest, and path 0 is used instead.
  EXPECT_TRUE(peer_.per_path_flags().empty());
  // The per-path list keeps the raw distance, which may be negative; the clamp to zero is applied
  // to the returned value.
  EXPECT_EQ(estimate, std::max(0.0, peer_.per_path_distances()[0]));
  EXPECT_EQ(algorithm_.GetConfidenceLevel(), 0.0);
  EXPECT_EQ(peer_.selected_path(), 0);
}

TEST_F(ChannelSoundingPropertiesTest, PostCombiningTakesTheNearestValidPath) {
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  // Set after ResetVariables(), which would load the unset property and switch post-combining off
  // again. Path 2 is selected as well, to show that post-combining neither uses nor changes the
  // selection.
  peer.post_combining() = true;
  peer.selected_path() = 2;
  const double estimate = algorithm.EstimateDistance(Procedure(4.0, 3));
  const auto& d = peer.per_path_distances();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(estimate, std::min({d[0], d[1], d[2]}));
  EXPECT_EQ(peer.selected_path(), 2);
}

TEST_F(ChannelSoundingPropertiesTest, NoConfidentEstimateIsNoEstimateNotZero) {
  // Matrix pencil reports no confidence, so distance filtering has nothing
  // to average.
  SetCs("algo_type", "MATRIX_PENCIL");
  SetCs("use_distance_filtering", "true");
  algorithm_.ResetVariables();
  EXPECT_EQ(algorithm_.EstimateDistance(Procedure(5.0)), kNoEstimate);
  // The internal field holds NaN when there was nothing to average. The return value translates
  // that to kNoEstimate, so code that reads the field directly has to test for NaN.
  EXPECT_TRUE(std::isnan(peer_.filtered_distance()));
  EXPECT_EQ(algorithm_.GetConfidenceLevel(), 0.0);
}

TEST_F(ChannelSoundingPropertiesTest, NegativeEstimateIsReturnedAsZero) {
  // With one lag the covariance is 1x1: MUSIC's spectrum is flat, the first
  // bin is taken and the distance is about minus the shift distance.
  SetCs("autocorr_K", "1");
  SetCs("use_post_combining", "true");
  algorithm_.ResetVariables();
  // The shift property is unset, so its default of 2 applies and the raw distance lands near -2.
  // The caller sees 0.0, while the field checked next keeps the negative value.
  EXPECT_EQ(algorithm_.EstimateDistance(Procedure(5.0)), 0.0);
  EXPECT_NEAR(peer_.distance(), -2.0, 0.1);
  EXPECT_EQ(algorithm_.GetConfidenceLevel(), 0.0);
}

TEST_F(ChannelSoundingPropertiesTest, DistanceFilteringAveragesConfidentEstimates) {
  SetCs("use_post_combining", "true");
  SetCs("use_distance_filtering", "true");
  SetCs("result_filtering_buffer_max_size", "2");
  SetCs("result_filtering_temporal_weight", "50");
  ChannelSoundingAlgorithm plain;  // same estimates, unfiltered
  ChannelSoundingAlgorithmPeer plain_peer(plain);
  std::vector<double> estimates;
  std::vector<double> filtered;
  for (double d : {3.0, 6.0, 9.0}) {
    // ResetVariables() runs before each procedure and yet the averages below span several of them,
    // so the history must survive it.
    algorithm_.ResetVariables();
    filtered.push_back(algorithm_.EstimateDistance(Procedure(d)));
    plain.ResetVariables();
    // Has to follow ResetVariables(), which reads use_distance_filtering as true from the shared
    // properties.
    plain_peer.distance_filtering() = false;
    estimates.push_back(plain.EstimateDistance(Procedure(d)));
  }
  EXPECT_DOUBLE_EQ(filtered[0], estimates[0]);
  // The newest estimate has weight 1 and the one before it 0.5, divided by their sum. For
  // estimates near 3 and 6 m this is (1.5 + 6) / 1.5 = 5 m. The third result is near (3 + 9) / 1.5
  // = 8 m; with the first still in the history it would be about 7.3 m.
  EXPECT_DOUBLE_EQ(filtered[1], (0.5 * estimates[0] + estimates[1]) / 1.5);
  // The history holds two entries: the first procedure has dropped out.
  EXPECT_DOUBLE_EQ(filtered[2], (0.5 * estimates[1] + estimates[2]) / 1.5);
  EXPECT_EQ(peer_.distance_history_size(), 2u);
}

TEST_F(ChannelSoundingPropertiesTest, CirFilteringWithoutCirPeaksKeepsTheDistance) {
  SetCs("use_post_combining", "true");
  SetCs("use_cir_filtering", "true");
  algorithm_.ResetVariables();
  EXPECT_NEAR(algorithm_.EstimateDistance(Procedure(8.0, 2)), 8.0, 0.1);
  EXPECT_EQ(algorithm_.GetConfidenceLevel(), 1.0);
  // MUSIC records no peaks, yet the procedure still takes a place in the history, as an empty
  // list.
  EXPECT_EQ(peer_.cir_history_size(), 1u);
}

TEST_F(ChannelSoundingPropertiesTest, CirFilteringFollowsZpIfftPeaks) {
  SetCs("algo_type", "ZP_IFFT");
  SetCs("use_post_combining", "true");
  SetCs("use_cir_filtering", "true");
  SetCs("ranging_algorithm_shift_distance", "1");
  for (int i = 0; i < 3; ++i) {
    algorithm_.ResetVariables();
    const double estimate = algorithm_.EstimateDistance(Procedure(4.0, 1, 20 + i, 30.0));
    ASSERT_FALSE(peer_.cir_peaks().empty());
    // A multiple of the CIR step near the true distance.
    EXPECT_NEAR(estimate, 4.0, 0.15);
    // remainder() measures to the nearest multiple on either side, so a value a rounding error
    // below a multiple gives almost 0; fmod() would give almost 0.05 there.
    EXPECT_NEAR(std::remainder(estimate, 0.05), 0.0, 1e-9);
  }
  EXPECT_EQ(peer_.cir_history_size(), 3u);
}

// The CIR grid written the obvious way over a history of peak lists; the
// index of the first peak at or above 1 % of the largest magnitude.
int PlainCirFirstPeak(const std::vector<std::vector<ChannelSoundingAlgorithm::CirPeak>>& history,
                      double range, double step, double spread, double weight) {
  // A range of 150 m in steps of 0.05 m makes 3000 bins, with bin k standing for k * step metres.
  // At least one bin is needed, because the largest magnitude is dereferenced below.
  const int bins = static_cast<int>(std::floor(range / step));
  std::vector<double> magnitude(bins);
  for (int k = 0; k < bins; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < history.size(); ++j) {
      for (const auto& [d, a] : history[j]) {
        // A peak's strength is a complex exponent of 2 and is spread as a Gaussian around its
        // distance. Contributions are summed as complex numbers before the magnitude is taken, so
        // their phases matter. With a spread of 0.3 m a peak 1 m away has shrunk to about 1.5e-5,
        // which keeps the peaks in the cases below apart.
        sum += std::pow(weight, history.size() - 1 - j) * std::pow(std::complex<double>(2.0), a) *
               std::exp(-(d - k * step) * (d - k * step) / (spread * spread));
      }
    }
    magnitude[k] = std::abs(sum);
  }
  const double largest = *std::max_element(magnitude.begin(), magnitude.end());
  for (int k = 0; k < bins; ++k) {
    const double v = magnitude[k] / largest;
    // Neighbours wrap around, so bin 0 is compared with the last bin, and adding `bins` keeps the
    // index from going negative. Both comparisons are strict: a flat top is not a peak.
    if (v > magnitude[(k + bins - 1) % bins] / largest && v >= 0.01 &&
        v > magnitude[(k + 1) % bins] / largest) {
      return k;
    }
  }
  return -1;
}

TEST(CirFilteringTest, FirstPeakOfTheWeightedHistory) {
  using Peaks = std::vector<ChannelSoundingAlgorithm::CirPeak>;
  struct Case {
    const char* name;
    // Oldest procedure first; the last list is the newest and has weight 1.
    std::vector<Peaks> procedures;
    double expected;
  };
  const Case cases[] = {
      // 2^-3 of the newest beside 2^0 of the older one at half weight: a
      // quarter of the largest, still a peak.
      {"weak but above 1 %", {{{4.0, 0.0}}, {{7.0, -1.0}, {3.0, -3.0}}}, 3.0},
      // 2^-8 is below 1 % of the largest: the first peak is the next one.
      {"below 1 %", {{{4.0, 0.0}}, {{7.0, -1.0}, {3.0, -8.0}}}, 4.0},
      // An older entry weighs w^(n-1-j): at 0.5 the strongest of three
      // equal peaks is the newest, but all are peaks; the first is taken.
      {"weights", {{{9.0, 0.0}}, {{6.0, 0.0}}, {{8.0, 0.0}}}, 6.0},
  };
  // Each expected distance is checked twice, against the hand-worked value and against the plain
  // grid. In the second case 2^-8 is about 0.0039 and the largest peak 0.5, a ratio of 0.8 %, so
  // the 3 m peak is passed over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSoundingAlgorithm algorithm;
    ChannelSoundingAlgorithmPeer peer(algorithm);
    peer.filtering_temporal_weight() = 0.5;
    for (const auto& peaks : c.procedures) {
      // Every run adds the current peaks to the history, so the filter is run once per list and
      // the result of the last run covers them all.
      peer.cir_peaks() = peaks;
      peer.RunCirFiltering();
    }
    // Range, step and spread repeat the estimator's built-in values, since this test loads no
    // properties; if those defaults change, these numbers must follow.
    const int plain = PlainCirFirstPeak(c.procedures, 150.0, 0.05, 0.3, 0.5);
    ASSERT_GE(plain, 0);
    EXPECT_DOUBLE_EQ(peer.filtered_distance(), 0.05 * plain);
    EXPECT_NEAR(peer.filtered_distance(), c.expected, 1e-9);
  }
}

TEST_F(ChannelSoundingPropertiesTest, CirGridBeyondThePeakCounterAnswersNoEstimate) {
  SetCs("algo_type", "ZP_IFFT");
  SetCs("use_cir_filtering", "true");
  SetCs("result_filtering_cir_max_range", "100000");
  algorithm_.ResetVariables();
  EXPECT_EQ(algorithm_.EstimateDistance(Procedure(4.0)), kNoEstimate);
  // A range of zero leaves no bins at all. That answers 0.0, unlike the oversized grid above,
  // which answers kNoEstimate.
  SetCs("result_filtering_cir_max_range", "0");
  algorithm_.ResetVariables();
  EXPECT_EQ(algorithm_.EstimateDistance(Procedure(4.0)), 0.0);
}

TEST_F(ChannelSoundingPropertiesTest, WindowingAndPreCombiningStillEstimate) {
  struct Case {
    const char* algo;
    const char* autocorr;
  };
  const Case cases[] = {{"ZP_IFFT", "true"}, {"ZP_IFFT", "false"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.algo) + " autocorr " + c.autocorr);
    SetCs("algo_type", c.algo);
    SetCs("use_autocorr", c.autocorr);
    SetCs("apply_windowing", "true");
    SetCs("use_pre_combining", "true");
    SetCs("ranging_algorithm_shift_distance", "1");
    ChannelSoundingAlgorithm algorithm;
    algorithm.ResetVariables();
    EXPECT_NEAR(algorithm.EstimateDistance(Procedure(3.0, 2, 8, 30.0)), 3.0, 0.2);
  }
  // Matrix pencil on the windowed autocorrelation runs through, though the
  // window's taper adds poles.
  SetCs("algo_type", "MATRIX_PENCIL");
  // The last case above left autocorrelation off. Windowing, pre-combining and the shift of 1 are
  // still set from the loop and apply here too.
  SetCs("use_autocorr", "true");
  ChannelSoundingAlgorithm algorithm;
  ChannelSoundingAlgorithmPeer peer(algorithm);
  algorithm.ResetVariables();
  const double estimate = algorithm.EstimateDistance(Procedure(3.0, 2, 8, 30.0));
  EXPECT_GE(estimate, 0.0);
  // Channels 1 MHz apart repeat their two-way phase every c / (2 * 1 MHz), about 150 m, so this
  // asks just for a value inside the unambiguous range.
  EXPECT_LT(estimate, 150.0);
  EXPECT_FALSE(peer.cir_peaks().empty());
}

}  // namespace
}  // namespace bluetooth_hal::channel_sounding
