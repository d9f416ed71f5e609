/*
 * Forwards calls and hands out references so that a caller can drive a ChannelSoundingAlgorithm
 * one stage at a time. Load fills the estimator from raw data, the Run methods each start a single
 * stage on it, and the accessors let the caller read or overwrite fields between stages. All state
 * lives in the wrapped estimator, so a write through an accessor is seen by the next stage that
 * reads that field. The peer doesn't enforce any stage order or reset anything between calls; the
 * caller does both.
 */
#pragma once

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

namespace bluetooth_hal::channel_sounding {

// Reaches the stages and members of one estimator, for tests and benchmarks.
class ChannelSoundingAlgorithmPeer {
 public:
  using Method = ChannelSoundingAlgorithm::Method;
  using ComplexSeq = ChannelSoundingAlgorithm::ComplexSeq;

  // Only a reference is stored, so the estimator must outlive the peer.
  explicit ChannelSoundingAlgorithmPeer(ChannelSoundingAlgorithm& algorithm)
      : alg_(algorithm) {}

  // Stages.
  // Loading and size checks of EstimateDistance; false when they fail.
  bool Load(const ChannelSoudingRawData& raw) {
    // Short-circuit order matters: the null test guards the dereference, and the size check runs
    // only after loading succeeded. With missing or empty initiator tones, LoadRawData is never
    // called, so the estimator keeps its earlier contents.
    return raw.initiatorData.stepTonePcts && !raw.initiatorData.stepTonePcts->empty() &&
           alg_.LoadRawData(raw) && alg_.CheckPCTSize();
  }
  // The cleaning, filtering and ranging helpers are members of the estimator and take it back as
  // an argument to reach the shared data.
  void RunCleaning() { alg_.data_cleaning_.Run(alg_); }
  void RunWindowing() { alg_.ApplyWindowing(); }
  void RunPreCombining() { alg_.PreCombine(); }
  void RunCirFiltering() { alg_.result_filtering_.FilterCir(alg_); }
  // The choice between the three ranging stages is the caller's; method_ is not consulted here.
  void RunZpIfft() { alg_.ranging_.EstimateDistanceZpIfft(alg_); }
  void RunMatrixPencil() { alg_.ranging_.EstimateDistanceMatrixPencil(alg_); }
  void RunMusic() { alg_.ranging_.EstimateDistanceMusic(alg_); }

  // Per-procedure data.
  std::vector<uint8_t>& step_channel() { return alg_.step_channel_; }
  // Bind the result with auto&; plain auto copies the vector, and edits to the copy never reach
  // the estimator.
  std::vector<ComplexSeq>& pct_initiator() { return alg_.pct_initiator_; }
  std::vector<ComplexSeq>& pct_reflector() { return alg_.pct_reflector_; }
  size_t& num_antenna_paths() { return alg_.num_antenna_paths_; }
  std::vector<uint8_t>& channel_list() { return alg_.channel_list_; }
  uint8_t& channel_spacing() { return alg_.channel_spacing_; }
  std::vector<ComplexSeq>& channel_responses() { return alg_.channel_responses_; }
  std::vector<ComplexSeq>& autocorrelations() { return alg_.autocorrelations_; }
  std::vector<Eigen::MatrixXcd>& covariances() { return alg_.covariances_; }
  ComplexSeq& pre_combined_response() { return alg_.pre_combined_response_; }
  ComplexSeq& pre_combined_autocorrelation() { return alg_.pre_combined_autocorrelation_; }
  std::vector<double>& per_path_distances() { return alg_.per_path_distances_; }
  std::vector<double>& per_path_flags() { return alg_.per_path_flags_; }
  std::vector<ChannelSoundingAlgorithm::CirPeak>& cir_peaks() { return alg_.cir_peaks_; }
  double& distance() { return alg_.distance_; }
  double& filtered_distance() { return alg_.filtered_distance_; }
  double& confidence() { return alg_.confidence_; }

  // Switches.
  Method& method() { return alg_.method_; }
  // Assignments narrow to eight bits, so writing 256 stores 0.
  uint8_t& selected_path() { return alg_.selected_path_; }
  uint8_t& autocorrelation_length() { return alg_.autocorrelation_length_; }
  bool& apply_windowing() { return alg_.apply_windowing_; }
  bool& use_autocorrelation() { return alg_.use_autocorrelation_; }
  bool& pre_combining() { return alg_.pre_combining_; }
  bool& post_combining() { return alg_.post_combining_; }
  bool& temporal_combining() { return alg_.temporal_combining_; }
  bool& distance_filtering() { return alg_.distance_filtering_; }
  bool& cir_filtering() { return alg_.cir_filtering_; }
  bool& drift_compensation() { return alg_.drift_compensation_; }

  // Tunables.
  uint16_t& fft_size() { return alg_.ranging_.fft_size_; }
  // This is a separate member from fft_size_ and fft_log2_; assigning one through its accessor
  // leaves the other two unchanged.
  int32_t& fft_size32() { return alg_.ranging_.fft_size32_; }
  int32_t& fft_log2() { return alg_.ranging_.fft_log2_; }
  double& noise_interval() { return alg_.ranging_.noise_interval_; }
  double& threshold_zp_ifft() { return alg_.ranging_.threshold_zp_ifft_; }
  double& shift_distance() { return alg_.ranging_.shift_distance_; }
  double& threshold_matrix_pencil_svd() { return alg_.ranging_.threshold_matrix_pencil_svd_; }
  uint16_t& music_size() { return alg_.ranging_.music_size_; }
  double& threshold_music_svd() { return alg_.ranging_.threshold_music_svd_; }
  double& threshold_music_peak() { return alg_.ranging_.threshold_music_peak_; }
  uint8_t& cleaning_buffer_size() { return alg_.data_cleaning_.buffer_size_; }
  double& cleaning_temporal_weight() { return alg_.data_cleaning_.temporal_weight_; }
  uint8_t& filtering_buffer_size() { return alg_.result_filtering_.buffer_size_; }
  double& filtering_temporal_weight() { return alg_.result_filtering_.temporal_weight_; }
  double& cir_range() { return alg_.result_filtering_.cir_range_; }
  double& cir_step() { return alg_.result_filtering_.cir_step_; }
  double& cir_spread() { return alg_.result_filtering_.cir_spread_; }
  // The histories are exposed by size only, as a snapshot value, so callers can't edit entries
  // here.
  size_t distance_history_size() const { return alg_.result_filtering_.distance_history_.size(); }
  size_t cir_history_size() const { return alg_.result_filtering_.cir_history_.size(); }

 private:
  ChannelSoundingAlgorithm& alg_;
};

}  // namespace bluetooth_hal::channel_sounding
