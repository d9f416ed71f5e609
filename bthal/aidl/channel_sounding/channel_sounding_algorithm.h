#pragma once

#include <Eigen/Dense>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "bthal/aidl/channel_sounding/channel_sounding_distance_estimator_interface.h"

namespace bluetooth_hal::channel_sounding {

// Phase-based distance estimator for one channel-sounding procedure:
// cleaning (two-way response, drift compensation, channel sorting,
// autocorrelation, covariance), one of three ranging methods (ZP-IFFT,
// matrix pencil, MUSIC), path combining and two optional result filters.
//
// No locks and state kept between calls (the cleaning and result histories):
// one caller at a time. Tunables come from "bluetooth.vendor.cs." properties,
// read by ResetVariables() only while "bluetooth.vendor.cs.change_algo_config"
// is true. Invalid input never fails hard: the estimate is 999.0 with
// confidence 0.
class ChannelSoundingAlgorithm : public ChannelSoundingDistanceEstimatorInterface {
 public:
  using Complex = std::complex<double>;
  using ComplexSeq = std::vector<Complex>;
  // A channel-impulse-response peak: distance in metres and amplitude.
  using CirPeak = std::pair<double, Complex>;

  static constexpr double kNoEstimate = 999.0;
  static constexpr double kSpeedOfLight = 299792458.0;
  static constexpr double kToneSpacingHz = 1e6;

  enum class Method : int { kZpIfft = 0, kMatrixPencil = 1, kMusic = 2 };

  static std::unique_ptr<ChannelSoundingDistanceEstimatorInterface> Create();

  ChannelSoundingAlgorithm() = default;
  ~ChannelSoundingAlgorithm() override = default;

  void ResetVariables() override;
  double EstimateDistance(const ChannelSoudingRawData& raw) override;
  double GetConfidenceLevel() override;

  // Turns the per-path tone measurements into cleaned per-path channel
  // responses, autocorrelations and covariance matrices; keeps the history
  // used by temporal combining.
  class DataCleaning {
   public:
    void Run(ChannelSoundingAlgorithm& algorithm);
    // Step indices 0..n-1 ordered so that their channels ascend (stable).
    static std::vector<uint8_t> SortPermutation(const std::vector<uint8_t>& channels);

   private:
    friend class ChannelSoundingAlgorithm;
    friend class ChannelSoundingAlgorithmPeer;

    void CompensateDrift(const std::vector<uint8_t>& channels,
                         const std::vector<uint8_t>& order,
                         std::vector<ComplexSeq>& responses) const;
    void CombineTemporally(ChannelSoundingAlgorithm& algorithm);

    // Covariance work buffers, kept between procedures.
    std::vector<int> offset_position_;
    std::vector<int> count_prefix_;
    ComplexSeq prefix_;

    uint8_t buffer_size_ = 10;
    double temporal_weight_ = 0.9;
    std::deque<std::vector<ComplexSeq>> response_history_;
    std::deque<std::vector<ComplexSeq>> autocorrelation_history_;
  };

  // The three ranging methods and the dB peak finder. Each method works on
  // the selected path and appends that path's distance (and, for ZP-IFFT
  // and MUSIC, its validity flag).
  class RangingAlgorithm {
   public:
    using DbPeak = std::pair<int32_t, double>;

    void EstimateDistanceZpIfft(ChannelSoundingAlgorithm& algorithm);
    void EstimateDistanceMatrixPencil(ChannelSoundingAlgorithm& algorithm);
    void EstimateDistanceMusic(ChannelSoundingAlgorithm& algorithm);

    // Peaks of a circular list at or above `threshold` after rotating the
    // last `shift` values to the front. With none, `found` is false and the
    // first maximum is returned alone.
    static std::vector<DbPeak> FindPeaksInDb(std::vector<double> values, bool& found,
                                             double threshold, size_t shift);

    // MUSIC pseudo-spectrum 10*log10(1/|E^H a_g|^2) of a forward-backward
    // averaged covariance over `grid_size` delay bins. `signal_count` gets
    // the number of singular values above the noise by `svd_threshold_db`.
    static std::vector<double> MusicPseudoSpectrum(const Eigen::MatrixXcd& covariance,
                                                   size_t grid_size, double svd_threshold_db,
                                                   size_t* signal_count);

    // In-place radix-2 transform of 2^log2n points, unscaled; `sign` +1 for
    // the inverse kernel exp(+j2pi kn/N), -1 for the forward one.
    static void Radix2Transform(ComplexSeq& data, int log2n, int sign);

   private:
    friend class ChannelSoundingAlgorithm;
    friend class ChannelSoundingAlgorithmPeer;

    // Per-stage twiddle factors of a transform size and direction.
    struct Twiddles {
      int log2n = 0;
      int sign = 0;
      std::vector<ComplexSeq> stages;
    };
    static const Twiddles& TwiddlesFor(int log2n, int sign);

    // FindPeaksInDb over the levels of `x`, with `power` (|x|^2) choosing the
    // bins whose level `level_at` computes.
    template <typename LevelAt>
    static std::vector<DbPeak> FindLevelPeaks(const ComplexSeq& x, const std::vector<double>& power,
                                              LevelAt level_at, bool& found, double threshold,
                                              size_t shift);

    // The input sequence of ZP-IFFT and matrix pencil, or null when the
    // selected path has none.
    static const ComplexSeq* InputSequence(const ChannelSoundingAlgorithm& algorithm);
    // Records "no estimate" for the selected path.
    static void RecordNoEstimate(ChannelSoundingAlgorithm& algorithm, bool with_flag);

    // ZP-IFFT work buffers, kept between estimates.
    ComplexSeq zp_buffer_;
    ComplexSeq zp_padded_;
    std::vector<double> zp_power_;

   public:
    // Singular values (descending) and right singular vectors of the
    // rows-by-cols Hankel matrix H(i, k) = x[i + k] (rows > cols, x holding
    // rows + cols - 1 finite values): the arithmetic of
    // Eigen::JacobiSVD<MatrixXcd>(H, ComputeFullV), bit for bit, with the
    // buffers kept between calls and the magnitude tests of its sweeps
    // decided from squared magnitudes where they are clear.
    class HankelSvd {
     public:
      void Compute(const ComplexSeq& x, int rows, int cols);
      const Eigen::VectorXd& singularValues() const { return s_; }
      const Eigen::MatrixXcd& matrixV() const { return v_; }

     private:
      bool MakeRealAndCheck(int p, int q, double& max_diagonal);

      Eigen::MatrixXcd scaled_;
      Eigen::ColPivHouseholderQR<Eigen::MatrixXcd> qr_;
      Eigen::MatrixXcd work_;
      Eigen::MatrixXcd v_;
      Eigen::VectorXd s_;
    };

   private:
    // Matrix pencil work buffers, kept between estimates.
    HankelSvd pencil_svd_;

    uint16_t fft_size_ = 4096;
    int32_t fft_size32_ = 4096;
    int32_t fft_log2_ = 12;
    double noise_interval_ = 20.0;
    double threshold_zp_ifft_ = 20.0;
    double shift_distance_ = 1.0;
    double threshold_matrix_pencil_svd_ = 20.0;
    uint16_t music_size_ = 2048;
    double threshold_music_svd_ = 15.0;
    double threshold_music_peak_ = 15.0;
  };

  // Distance and channel-impulse-response filters over past procedures.
  class ResultFiltering {
   public:
    using ComplexPeak = std::pair<int32_t, Complex>;

    // Peaks of a circular complex list by magnitude after normalising to the
    // largest magnitude; the last two arguments are unused.
    static std::vector<ComplexPeak> FindPeaks(ComplexSeq values, bool& found, double, size_t);

   private:
    friend class ChannelSoundingAlgorithm;
    friend class ChannelSoundingAlgorithmPeer;

    void FilterDistance(ChannelSoundingAlgorithm& algorithm);
    void FilterCir(ChannelSoundingAlgorithm& algorithm);

    uint8_t buffer_size_ = 10;
    double temporal_weight_ = 0.9;
    std::deque<double> distance_history_;
    std::deque<std::vector<CirPeak>> cir_history_;
    double cir_range_ = 150.0;
    double cir_step_ = 0.05;
    double cir_spread_ = 0.3;
  };

 private:
  friend class ChannelSoundingAlgorithmPeer;

  void ReadProperties();
  // Fills the per-procedure PCT lists; false when the raw data cannot be used.
  bool LoadRawData(const ChannelSoudingRawData& raw);
  bool CheckPCTSize() const;
  void ApplyWindowing();
  void PreCombine();
  void RunMethod();
  void RunRanging();

  DataCleaning data_cleaning_;
  RangingAlgorithm ranging_;
  ResultFiltering result_filtering_;

  // Per-procedure data, emptied by ResetVariables().
  std::vector<uint8_t> step_channel_;
  std::vector<ComplexSeq> pct_initiator_;
  std::vector<ComplexSeq> pct_reflector_;
  size_t num_antenna_paths_ = 0;
  std::vector<uint8_t> channel_list_;
  uint8_t channel_spacing_ = 1;
  std::vector<ComplexSeq> channel_responses_;
  std::vector<ComplexSeq> autocorrelations_;
  std::vector<Eigen::MatrixXcd> covariances_;
  ComplexSeq pre_combined_response_;
  ComplexSeq pre_combined_autocorrelation_;
  std::vector<double> per_path_distances_;
  std::vector<double> per_path_flags_;
  std::vector<CirPeak> cir_peaks_;
  double distance_ = kNoEstimate;
  double filtered_distance_ = 0.0;
  double confidence_ = 0.0;

  // Switches.
  Method method_ = Method::kMusic;
  uint8_t selected_path_ = 0;
  uint8_t autocorrelation_length_ = 48;
  bool apply_windowing_ = false;
  bool use_autocorrelation_ = true;
  bool pre_combining_ = false;
  bool post_combining_ = true;
  bool temporal_combining_ = false;
  bool distance_filtering_ = false;
  bool cir_filtering_ = false;
  bool drift_compensation_ = true;
};

}  // namespace bluetooth_hal::channel_sounding
