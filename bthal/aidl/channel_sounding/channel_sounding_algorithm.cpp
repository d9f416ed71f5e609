// The estimator's own lines are written under the process's default log tag,
// so no LOG_TAG is defined here.
#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace bluetooth_hal::channel_sounding {
namespace {

using android::base::GetBoolProperty;
using android::base::GetIntProperty;
using android::base::GetProperty;

constexpr char kPropPrefix[] = "bluetooth.vendor.cs.";
// Step indices are kept in 8 bits.
constexpr size_t kMaxSteps = 256;
// Path indices are cast to uint8_t in RunRanging, and 255 paths give indices 0 to 254.
constexpr size_t kMaxPaths = 255;
// Peak finders count indices in 16 bits.
constexpr size_t kMaxBins = 65535;

std::string Prop(const char* name) { return std::string(kPropPrefix) + name; }

// Gives the default when the property is missing or does not parse. The result is 64 bits wide and
// callers narrow it themselves.
int64_t IntProp(const char* name, int64_t default_value) {
  return GetIntProperty<int64_t>(Prop(name), default_value);
}

bool BoolProp(const char* name, bool default_value) {
  return GetBoolProperty(Prop(name), default_value);
}

// Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, but 6 & 5 is
// 4. The lower bound rejects 0, which would pass the bit test, and 1.
bool IsPowerOfTwo(uint32_t value) { return value >= 2 && (value & (value - 1)) == 0; }

}  // namespace

std::unique_ptr<ChannelSoundingDistanceEstimatorInterface> ChannelSoundingAlgorithm::Create() {
  return std::make_unique<ChannelSoundingAlgorithm>();
}

// Runs on every ResetVariables, so changed properties take effect with the next reset. While
// change_algo_config is false the members keep the values they have, including those from an
// earlier read.
void ChannelSoundingAlgorithm::ReadProperties() {
  if (!BoolProp("change_algo_config", false)) return;

  // A missing property selects MUSIC, but an unknown name matches no branch and leaves method_ as
  // it was.
  const std::string algo = GetProperty(Prop("algo_type"), "MUSIC");
  if (algo == "ZP_IFFT") {
    method_ = Method::kZpIfft;
  } else if (algo == "MATRIX_PENCIL") {
    method_ = Method::kMatrixPencil;
  } else if (algo == "MUSIC") {
    method_ = Method::kMusic;
  }
  // Not checked here, since the number of paths is known only after LoadRawData; EstimateDistance
  // compares the two.
  selected_path_ = static_cast<uint8_t>(IntProp("selected_ap", 0));
  use_autocorrelation_ = BoolProp("use_autocorr", true);
  apply_windowing_ = BoolProp("apply_windowing", false);
  pre_combining_ = BoolProp("use_pre_combining", false);
  post_combining_ = BoolProp("use_post_combining", false);
  temporal_combining_ = BoolProp("use_temporal_combining", false);
  autocorrelation_length_ = static_cast<uint8_t>(IntProp("autocorr_K", 48));
  distance_filtering_ = BoolProp("use_distance_filtering", false);
  cir_filtering_ = BoolProp("use_cir_filtering", false);

  // Transform and grid sizes must be usable: a transform size that is not a
  // power of two and an empty grid fall back to the defaults.
  const auto fft_size = static_cast<uint16_t>(IntProp("ranging_algorithm_fft_size", 4096));
  // The check sees the value after narrowing to 16 bits: 65536 arrives as 0 and is replaced by
  // 4096.
  if (IsPowerOfTwo(fft_size)) {
    ranging_.fft_size_ = fft_size;
  } else {
    LOG(WARNING) << __func__ << ": FFT size " << fft_size << " is not a power of two, using 4096";
    ranging_.fft_size_ = 4096;
  }
  ranging_.noise_interval_ =
      static_cast<double>(IntProp("ranging_algorithm_noise_est_interval", 20));
  ranging_.shift_distance_ = static_cast<double>(IntProp("ranging_algorithm_shift_distance", 2));
  ranging_.threshold_zp_ifft_ =
      static_cast<double>(IntProp("ranging_algorithm_threshold_zp_ifft", 20));
  ranging_.threshold_matrix_pencil_svd_ =
      static_cast<double>(IntProp("ranging_algorithm_threshold_matrix_pencil_svd", 20));
  const auto music_size = static_cast<uint16_t>(IntProp("ranging_algorithm_music_size", 2048));
  if (music_size != 0) {
    ranging_.music_size_ = music_size;
  } else {
    LOG(WARNING) << __func__ << ": MUSIC grid size 0, using 2048";
    ranging_.music_size_ = 2048;
  }
  ranging_.threshold_music_svd_ =
      static_cast<double>(IntProp("ranging_algorithm_threshold_music_svd", 20));
  ranging_.threshold_music_peak_ =
      static_cast<double>(IntProp("ranging_algorithm_threshold_music_peak", 15));

  // Histories need room for at least one entry.
  const auto cleaning_size = static_cast<uint8_t>(IntProp("data_cleaning_buffer_max_size", 10));
  if (cleaning_size == 0) {
    LOG(WARNING) << __func__ << ": data cleaning buffer size 0, using 10";
  }
  data_cleaning_.buffer_size_ = cleaning_size != 0 ? cleaning_size : 10;
  // Given in percent: 90 becomes 0.9.
  data_cleaning_.temporal_weight_ =
      static_cast<double>(IntProp("data_cleaning_temporal_weight", 90)) / 100.0;
  const auto filtering_size =
      static_cast<uint8_t>(IntProp("result_filtering_buffer_max_size", 10));
  if (filtering_size == 0) {
    LOG(WARNING) << __func__ << ": result filtering buffer size 0, using 10";
  }
  // The filters drop the oldest entry before adding one when the history is full, so a size of 0
  // would make them pop from an empty history.
  result_filtering_.buffer_size_ = filtering_size != 0 ? filtering_size : 10;
  result_filtering_.temporal_weight_ =
      static_cast<double>(IntProp("result_filtering_temporal_weight", 90)) / 100.0;
  result_filtering_.cir_range_ =
      static_cast<double>(IntProp("result_filtering_cir_max_range", 150));
  // The CIR grid step and spread divide: they must be positive.
  const double cir_step = static_cast<double>(IntProp("result_filtering_cir_step_size", 5)) / 100.0;
  if (!(cir_step > 0.0)) {
    LOG(WARNING) << __func__ << ": CIR step " << cir_step << " is not positive, using 0.05";
  }
  result_filtering_.cir_step_ = cir_step > 0.0 ? cir_step : 0.05;
  const double cir_spread = static_cast<double>(IntProp("result_filtering_cir_std", 30)) / 100.0;
  if (!(cir_spread > 0.0)) {
    LOG(WARNING) << __func__ << ": CIR spread " << cir_spread << " is not positive, using 0.3";
  }
  result_filtering_.cir_spread_ = cir_spread > 0.0 ? cir_spread : 0.3;
}

// Clears what belongs to one measurement and must run before each EstimateDistance. LoadRawData
// appends to step_channel_, so without a reset the second measurement would hold twice as many
// channels as tone values and fail CheckPCTSize. The histories in result_filtering_ are not
// touched here, because the temporal weighting works across measurements.
void ChannelSoundingAlgorithm::ResetVariables() {
  ReadProperties();
  step_channel_.clear();
  pct_initiator_.clear();
  pct_reflector_.clear();
  num_antenna_paths_ = 0;
  channel_list_.clear();
  channel_spacing_ = 1;
  channel_responses_.clear();
  autocorrelations_.clear();
  covariances_.clear();
  pre_combined_response_.clear();
  pre_combined_autocorrelation_.clear();
  per_path_distances_.clear();
  per_path_flags_.clear();
  cir_peaks_.clear();
  // The early exits of EstimateDistance return this member, so after a reset they report no
  // estimate.
  distance_ = kNoEstimate;
  confidence_ = 0.0;
}

double ChannelSoundingAlgorithm::GetConfidenceLevel() { return confidence_; }

// Copies the tone values into one sequence per antenna path. The caller must have checked that the
// initiator list exists and is not empty, because it is dereferenced and its size reduced by one
// without a test.
bool ChannelSoundingAlgorithm::LoadRawData(const ChannelSoudingRawData& raw) {
  const auto& initiator = *raw.initiatorData.stepTonePcts;
  // The last record is not loaded: five records give four paths. A single record gives none, which
  // CheckPCTSize later rejects.
  const size_t paths = initiator.size() - 1;
  const size_t steps = raw.stepChannels.size();
  if (steps > kMaxSteps || paths > kMaxPaths) {
    LOG(WARNING) << __func__ << ": " << steps << " steps and " << paths
                 << " antenna paths exceed what the estimator holds";
    return false;
  }
  num_antenna_paths_ = paths;
  pct_initiator_.assign(paths, {});
  // The reflector's list comes from the remote device: only the records it
  // really has are read.
  const auto& reflector_list = raw.reflectorData.stepTonePcts;
  // With a missing or shorter reflector list, fewer paths are stored than for the initiator, and
  // CheckPCTSize rejects the measurement.
  const size_t reflector_paths = reflector_list ? std::min(paths, reflector_list->size()) : 0;
  pct_reflector_.assign(reflector_paths, {});

  for (size_t s = 0; s < steps; ++s) {
    step_channel_.push_back(raw.stepChannels[s]);
    for (size_t a = 0; a < paths; ++a) {
      const auto& record = initiator[a];
      // Nothing is padded: a missing or short record leaves its path with fewer values than there
      // are steps, which CheckPCTSize detects.
      if (record && s < record->tonePcts.size()) {
        const auto& value = record->tonePcts[s];
        pct_initiator_[a].emplace_back(value.real, value.imaginary);
      }
    }
    for (size_t a = 0; a < reflector_paths; ++a) {
      const auto& record = (*reflector_list)[a];
      if (!record) continue;
      if (record->tonePcts.empty()) {
        // No reflector values: use the magnitude of the initiator's value.
        const auto& init_record = initiator[a];
        // The substitute has zero phase: 3 + 4i gives 5 + 0i.
        if (init_record && s < init_record->tonePcts.size()) {
          const auto& value = init_record->tonePcts[s];
          pct_reflector_[a].emplace_back(std::abs(Complex(value.real, value.imaginary)), 0.0);
        }
      } else if (s < record->tonePcts.size()) {
        const auto& value = record->tonePcts[s];
        pct_reflector_[a].emplace_back(value.real, value.imaginary);
      }
    }
  }
  return true;
}

// Once this returns true, both sides have the same number of paths and every path has exactly one
// value per step, so later stages can index them together.
bool ChannelSoundingAlgorithm::CheckPCTSize() const {
  if (pct_initiator_.empty()) {
    LOG(WARNING) << "CheckPCTSize" << " empty pct_initiator_";
    return false;
  }
  if (pct_reflector_.empty()) {
    LOG(WARNING) << "CheckPCTSize" << " empty pct_reflector_";
    return false;
  }
  if (pct_initiator_.size() != pct_reflector_.size()) {
    LOG(WARNING) << "CheckPCTSize" << " pct_initiator_ and pct_reflector_ AP size mismatch";
    return false;
  }
  for (size_t a = 0; a < pct_initiator_.size(); ++a) {
    if (step_channel_.size() != pct_initiator_[a].size()) {
      LOG(WARNING) << "CheckPCTSize" << " step_channel_.size() != pct_initiator_.size() at AP "
                   << a;
      return false;
    }
    if (step_channel_.size() != pct_reflector_[a].size()) {
      LOG(WARNING) << "CheckPCTSize" << " step_channel_.size() != pct_reflector_.size() at AP "
                   << a;
      return false;
    }
  }
  return true;
}

// Scales both kinds of input in place with Hamming weights, so it must run only once per
// measurement and before PreCombine adds the paths up.
void ChannelSoundingAlgorithm::ApplyWindowing() {
  const size_t m = channel_list_.size();
  for (auto& response : channel_responses_) {
    for (size_t n = 0; n < response.size() && n < m; ++n) {
      // The weight is 0.08 at n = 0 and reaches 1 at n = m / 2. The loop condition n < m keeps m =
      // 0 from being divided by.
      response[n] *= 0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(n) / m);
    }
  }
  const double k = autocorrelation_length_;
  for (auto& autocorrelation : autocorrelations_) {
    for (size_t j = 0; j < autocorrelation_length_ && j < autocorrelation.size(); ++j) {
      // This is the falling half of a window of 2K + 1 points. With K = 48 the weight is almost 1
      // at j = 0 and about 0.08 at j = 47; elements from K on are left as they are.
      autocorrelation[j] *= 0.54 - 0.46 * std::cos(2.0 * M_PI * (k + j) / (2.0 * k + 1.0));
    }
  }
}

// Adds the antenna paths into one sequence, from the autocorrelations if those are in use and
// otherwise from the channel responses. The sums accumulate in members, so they must be empty at
// the start, which ResetVariables provides.
void ChannelSoundingAlgorithm::PreCombine() {
  if (use_autocorrelation_) {
    for (const auto& autocorrelation : autocorrelations_) {
      if (pre_combined_autocorrelation_.size() < autocorrelation.size()) {
        // Growing fills with zeros, so paths of different length can be added.
        pre_combined_autocorrelation_.resize(autocorrelation.size());
      }
      for (size_t j = 0; j < autocorrelation.size(); ++j) {
        pre_combined_autocorrelation_[j] += autocorrelation[j];
      }
    }
    return;
  }
  for (const auto& h : channel_responses_) {
    const size_t m = h.size();
    // The unsigned 2 * m - 1 below would wrap for an empty response.
    if (m == 0) continue;
    if (pre_combined_response_.size() < 2 * m - 1) pre_combined_response_.resize(2 * m - 1);
    // Linear convolution of h with its reversed conjugate.
    for (size_t n = 0; n < 2 * m - 1; ++n) {
      Complex sum = 0.0;
      // Keeps both indices inside h. For m = 3 and n = 3, k runs from 1 to 2 and the terms are
      // h[1] * conj(h[0]) and h[2] * conj(h[1]). The middle element, n = m - 1, is the sum of the
      // squared magnitudes.
      const size_t k_begin = n >= m ? n - (m - 1) : 0;
      const size_t k_end = std::min(n, m - 1);
      for (size_t k = k_begin; k <= k_end; ++k) {
        sum += h[k] * std::conj(h[m - 1 - (n - k)]);
      }
      pre_combined_response_[n] += sum;
    }
  }
}

// The methods take the whole estimator instead of separate arguments, which is why RunRanging
// changes selected_path_ between calls.
void ChannelSoundingAlgorithm::RunMethod() {
  switch (method_) {
    case Method::kMusic:
      ranging_.EstimateDistanceMusic(*this);
      break;
    case Method::kMatrixPencil:
      ranging_.EstimateDistanceMatrixPencil(*this);
      break;
    case Method::kZpIfft:
      ranging_.EstimateDistanceZpIfft(*this);
      break;
  }
}

// Without post-combining, one run gives the result. With it, the method runs once per path and the
// shortest valid distance wins: 3.2, 2.5 and 4.0 with flags 1, 0 and 1 give 3.2.
void ChannelSoundingAlgorithm::RunRanging() {
  if (!post_combining_) {
    RunMethod();
    return;
  }
  // Restored after the loop, since a reset without change_algo_config does not set the path again.
  const uint8_t saved_path = selected_path_;
  for (size_t a = 0; a < num_antenna_paths_; ++a) {
    selected_path_ = static_cast<uint8_t>(a);
    RunMethod();
  }
  selected_path_ = saved_path;

  bool any_valid = false;
  double best = 0.0;
  for (size_t a = 0; a < per_path_distances_.size(); ++a) {
    // A path for which no flag was recorded counts as invalid.
    const bool valid = a < per_path_flags_.size() && per_path_flags_[a] == 1.0;
    if (!valid) continue;
    // The any_valid test lets the first valid distance replace the initial 0.0, which would
    // otherwise beat every positive one.
    if (!any_valid || per_path_distances_[a] < best) best = per_path_distances_[a];
    any_valid = true;
  }
  if (any_valid) {
    distance_ = best;
    confidence_ = 1.0;
  } else {
    // The first path's distance is still reported, but zero confidence keeps it out of the history
    // in FilterDistance.
    distance_ = per_path_distances_.empty() ? kNoEstimate : per_path_distances_.front();
    confidence_ = 0.0;
  }
}

// Takes one measurement from raw data to a distance. The order of the stages matters: sizes are
// checked before anything indexes by step, windowing comes before the paths are summed, and the
// filters run last because they read the distance, confidence and CIR peaks of this measurement.
double ChannelSoundingAlgorithm::EstimateDistance(const ChannelSoudingRawData& raw) {
  // 1. Loading. A missing list is invalid input and ends as a failed size
  // check; an empty one is simply no estimate.
  const auto& initiator = raw.initiatorData.stepTonePcts;
  if (!initiator) {
    LOG(WARNING) << "CheckPCTSize" << " empty pct_initiator_";
    LOG(WARNING) << "EstimateDistance" << " checkPCTSize fail";
    return distance_;
  }
  // Must come before LoadRawData, where the size minus one would wrap for an empty list.
  if (initiator->empty()) return distance_;
  if (!LoadRawData(raw)) return kNoEstimate;

  // 2. Too few steps for any method.
  if (step_channel_.size() <= 14) return std::max(distance_, 0.0);

  // 3. Sizes.
  if (!CheckPCTSize()) {
    LOG(WARNING) << "EstimateDistance" << " checkPCTSize fail";
    return distance_;
  }
  // Without post-combining the selected path must exist.
  if (!post_combining_ && selected_path_ >= num_antenna_paths_) {
    LOG(WARNING) << __func__ << ": selected antenna path " << static_cast<int>(selected_path_)
                 << " of " << num_antenna_paths_;
    return kNoEstimate;
  }

  // 4. Cleaning.
  data_cleaning_.Run(*this);

  // 5. Transform size.
  ranging_.fft_size32_ = ranging_.fft_size_;
  // Exact only for a power of two: 4096 gives 12, whereas 6000 would also be cut to 12 and no
  // longer match the size. ReadProperties enforces this for configured sizes.
  ranging_.fft_log2_ = static_cast<int32_t>(std::log2(static_cast<double>(ranging_.fft_size32_)));

  // 6, 7.
  if (apply_windowing_) ApplyWindowing();
  if (pre_combining_) PreCombine();

  // 8.
  RunRanging();

  // 9, 10.
  if (distance_filtering_) result_filtering_.FilterDistance(*this);
  // Runs after FilterDistance because it falls back on that result when it finds no peak. With
  // both filters on, a CIR peak replaces the filtered distance.
  if (cir_filtering_) result_filtering_.FilterCir(*this);

  // 11. A non-finite result (no confident estimate yet, numerical failure)
  // is "no estimate", never 0 m.
  const double result =
      (distance_filtering_ || cir_filtering_) ? filtered_distance_ : distance_;
  // NaN comes from FilterDistance when its history is empty and from FilterCir when the grid has
  // too many bins.
  if (!std::isfinite(result)) {
    confidence_ = 0.0;
    return kNoEstimate;
  }
  return std::max(result, 0.0);
}

// ---------------------------------------------------------------------------
// ResultFiltering

void ChannelSoundingAlgorithm::ResultFiltering::FilterDistance(ChannelSoundingAlgorithm& a) {
  // Only confident measurements enter the history. After one without confidence, the result is the
  // weighted mean of the earlier ones.
  if (a.confidence_ != 0.0) {
    if (distance_history_.size() >= buffer_size_) distance_history_.pop_front();
    distance_history_.push_back(a.distance_);
  }
  const size_t n = distance_history_.size();
  double weighted = 0.0;
  double weights = 0.0;
  for (size_t i = 0; i < n; ++i) {
    // The newest entry has exponent 0 and thus weight 1, and each older one counts less by the
    // same factor. With a weight of 0.9, a history of 4.0 then 5.0 gives (0.9 * 4.0 + 5.0) / 1.9,
    // about 4.53.
    const double w = std::pow(temporal_weight_, static_cast<double>(n - 1 - i));
    weighted += w * distance_history_[i];
    weights += w;
  }
  a.filtered_distance_ = n == 0 ? std::numeric_limits<double>::quiet_NaN() : weighted / weights;
}

// Rebuilds a smoothed response on a distance grid from the peaks of recent measurements and
// reports the nearest peak in it. The current peaks are stored even if there are none, so that
// older measurements still age and drop out.
void ChannelSoundingAlgorithm::ResultFiltering::FilterCir(ChannelSoundingAlgorithm& a) {
  if (cir_history_.size() >= buffer_size_) cir_history_.pop_front();
  cir_history_.push_back(a.cir_peaks_);

  // What the filter keeps when it finds nothing: the distance as it stands
  // before this filter.
  const double unfiltered = a.distance_filtering_ ? a.filtered_distance_ : a.distance_;

  // A range of 150 with a step of 0.05 gives 3000 bins.
  const double bins_real = std::floor(cir_range_ / cir_step_);
  // Written as a negation so that NaN is caught along with negative values.
  if (!(bins_real >= 0.0)) {
    a.filtered_distance_ = 0.0;
    return;
  }
  // Tested on the double, before the cast to size_t. A range of 700 with a step of 0.01 would need
  // 70000 bins; the NaN makes EstimateDistance report no estimate.
  if (bins_real > static_cast<double>(kMaxBins)) {
    LOG(WARNING) << __func__ << ": " << bins_real << " CIR bins exceed " << kMaxBins;
    a.filtered_distance_ = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const auto bins = static_cast<size_t>(bins_real);
  if (bins == 0) {
    a.filtered_distance_ = 0.0;
    return;
  }

  ComplexSeq cir(bins);
  const size_t n = cir_history_.size();
  const double sigma2 = cir_spread_ * cir_spread_;
  for (size_t j = 0; j < n; ++j) {
    const double w = std::pow(temporal_weight_, static_cast<double>(n - 1 - j));
    for (const auto& [d, amplitude] : cir_history_[j]) {
      // This is w times 2 to the power of the amplitude: an amplitude of 3 counts eight times as
      // much as one of 0.
      const Complex gain = w * std::exp(amplitude * std::log(2.0));
      for (size_t k = 0; k < bins; ++k) {
        const double delta = d - static_cast<double>(k) * cir_step_;
        // Spreads each peak over the neighbouring bins as a Gaussian. With a spread of 0.3, a bin
        // 0.3 away from the peak receives exp(-1), about 0.37 of the gain.
        cir[k] += gain * std::exp(-delta * delta / sigma2);
      }
    }
  }
  bool found = false;
  const auto peaks = FindPeaks(std::move(cir), found, 0.0, 0);
  // The flag has to be tested, because FindPeaks returns an entry for bin 0 even when it found no
  // peak.
  if (!found || peaks.empty()) {
    // No CIR (MUSIC records none) or nothing above the floor: keep the
    // distance rather than reporting bin 0.
    a.filtered_distance_ = unfiltered;
    return;
  }
  // FindPeaks lists peaks by rising index, so the front is the nearest one and not the strongest.
  // Bin 50 with a step of 0.05 gives 2.5.
  a.filtered_distance_ = cir_step_ * peaks.front().first;
}

std::vector<ChannelSoundingAlgorithm::ResultFiltering::ComplexPeak>
ChannelSoundingAlgorithm::ResultFiltering::FindPeaks(ComplexSeq values, bool& found, double,
                                                     size_t) {
  // Scales the values so that the largest magnitude is 1, then collects the local maxima in index
  // order. The sequence is taken by value, so the scaling stays local.
  found = true;
  std::vector<ComplexPeak> peaks;
  const size_t n = std::min(values.size(), kMaxBins);
  if (n == 0) {
    found = false;
    return peaks;
  }
  double largest = 0.0;
  for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(values[i]));
  // If all values are zero this yields NaN, every comparison below is false and the search ends
  // with found set to false. FilterCir gets here when its history holds no peaks.
  for (size_t i = 0; i < n; ++i) values[i] /= largest;

  constexpr double kFloor = 0.01;
  auto mag = [&values](size_t i) { return std::abs(values[i]); };
  if (n >= 2) {
    for (size_t i = 0; i < n; ++i) {
      // The sequence is treated as circular, so the first and last elements are neighbours.
      // Magnitudes 0, 1, 0.2 and 0.5 have peaks at 1 and 3.
      const size_t prev = i == 0 ? n - 1 : i - 1;
      const size_t next = i == n - 1 ? 0 : i + 1;
      // Both comparisons are strict, so neighbouring equal values form no peak. The floor drops
      // maxima below 1% of the largest.
      if (mag(i) > mag(prev) && mag(i) >= kFloor && mag(i) > mag(next)) {
        peaks.emplace_back(static_cast<int32_t>(i), values[i]);
      }
    }
  }
  if (peaks.empty()) {
    found = false;
    // A placeholder that keeps the list from being empty; it is not a peak.
    peaks.emplace_back(0, values[0]);
  }
  return peaks;
}

}  // namespace bluetooth_hal::channel_sounding
