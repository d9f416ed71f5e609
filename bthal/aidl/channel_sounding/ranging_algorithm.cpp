// The estimator's own lines are written under the process's default log tag,
// so no LOG_TAG is defined here.
#include <android-base/logging.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

namespace bluetooth_hal::channel_sounding {
namespace {

using Complex = ChannelSoundingAlgorithm::Complex;
using ComplexSeq = ChannelSoundingAlgorithm::ComplexSeq;

constexpr double kC = ChannelSoundingAlgorithm::kSpeedOfLight;
constexpr double kUnit = ChannelSoundingAlgorithm::kToneSpacingHz;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool AllFinite(const ComplexSeq& values) {
  return std::all_of(values.begin(), values.end(), [](const Complex& v) {
    return std::isfinite(v.real()) && std::isfinite(v.imag());
  });
}

// Non-zero entries of the unitary matrix Q (L-by-L) with J*conj(Q) = Q. For
// a centro-Hermitian C (J*conj(C)*J = C, as forward-backward averaging
// makes it) Q^H*C*Q is real symmetric, so the eigenvectors come from a real
// problem of the same size.
struct Tap {
  int index;  // column when listed per row, row when listed per column
  Complex value;
};

struct UnitaryReal {
  std::vector<std::array<Tap, 2>> rows;
  std::vector<std::array<Tap, 2>> cols;
  std::vector<int> row_count;
  std::vector<int> col_count;

  explicit UnitaryReal(int l) : rows(l), cols(l), row_count(l, 0), col_count(l, 0) {
    const int half = l / 2;
    const double r = M_SQRT1_2;
    for (int i = 0; i < half; ++i) {
      const int a = i;             // [I; J] / sqrt(2)
      const int b = l - half + i;  // [jI; -jJ] / sqrt(2)
      Add(i, a, Complex(r, 0.0));
      Add(l - 1 - i, a, Complex(r, 0.0));
      Add(i, b, Complex(0.0, r));
      Add(l - 1 - i, b, Complex(0.0, -r));
    }
    if (l % 2 == 1) Add(half, half, Complex(1.0, 0.0));
  }

  void Add(int row, int col, Complex value) {
    rows[row][row_count[row]++] = {col, value};
    cols[col][col_count[col]++] = {row, value};
  }
};


// Eigenvalues (unordered) of a symmetric tridiagonal matrix by implicit QL
// iteration with Wilkinson-style shifts. False when an eigenvalue does not
// converge or overflows.
bool TridiagonalEigenvalues(const std::vector<double>& diagonal,
                            const std::vector<double>& off_diagonal, std::vector<double>* values) {
  const int n = static_cast<int>(diagonal.size());
  std::vector<double> d = diagonal;
  std::vector<double> e(n, 0.0);
  for (int i = 0; i + 1 < n; ++i) e[i] = off_diagonal[i];
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  for (int l = 0; l < n; ++l) {
    int iterations = 0;
    int m = l;
    do {
      for (m = l; m < n - 1; ++m) {
        const double dd = std::abs(d[m]) + std::abs(d[m + 1]);
        if (std::abs(e[m]) <= kEps * dd) break;
      }
      if (m == l) break;
      if (++iterations > 60) return false;
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::sqrt(g * g + 1.0);
      g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      bool deflated = false;
      for (int i = m - 1; i >= l; --i) {
        const double f = s * e[i];
        const double b = c * e[i];
        r = std::sqrt(f * f + g * g);
        e[i + 1] = r;
        if (r == 0.0) {
          d[i + 1] -= p;
          e[m] = 0.0;
          deflated = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
      }
      if (deflated) continue;
      d[l] -= p;
      e[l] = g;
      e[m] = 0.0;
    } while (true);
  }
  *values = std::move(d);
  return std::all_of(values->begin(), values->end(), [](double v) { return std::isfinite(v); });
}

// Solves (T - shift*I) x = y in place for the symmetric tridiagonal T by
// Gaussian elimination with partial pivoting; zero pivots are replaced by
// `tiny`, as inverse iteration wants.
void SolveShiftedTridiagonal(const std::vector<double>& diagonal,
                             const std::vector<double>& off_diagonal, double shift, double tiny,
                             Eigen::VectorXd& y) {
  const int n = static_cast<int>(diagonal.size());
  std::vector<double> dl(off_diagonal.begin(), off_diagonal.begin() + std::max(n - 1, 0));
  std::vector<double> du = dl;
  std::vector<double> dd(n);
  for (int i = 0; i < n; ++i) dd[i] = diagonal[i] - shift;
  std::vector<double> du2(n, 0.0);
  std::vector<bool> swapped(n, false);
  for (int i = 0; i + 1 < n; ++i) {
    if (std::abs(dd[i]) >= std::abs(dl[i])) {
      if (dd[i] == 0.0) dd[i] = tiny;
      const double fact = dl[i] / dd[i];
      dl[i] = fact;
      dd[i + 1] -= fact * du[i];
    } else {
      const double fact = dd[i] / dl[i];
      dd[i] = dl[i];
      dl[i] = fact;
      const double temp = du[i];
      du[i] = dd[i + 1];
      dd[i + 1] = temp - fact * dd[i + 1];
      if (i + 2 < n) {
        du2[i] = du[i + 1];
        du[i + 1] = -fact * du[i + 1];
      }
      swapped[i] = true;
    }
  }
  if (n > 0 && dd[n - 1] == 0.0) dd[n - 1] = tiny;
  for (int i = 0; i + 1 < n; ++i) {
    if (!swapped[i]) {
      y(i + 1) -= dl[i] * y(i);
    } else {
      const double temp = y(i);
      y(i) = y(i + 1);
      y(i + 1) = temp - dl[i] * y(i);
    }
  }
  y(n - 1) /= dd[n - 1];
  if (n > 1) y(n - 2) = (y(n - 2) - du[n - 2] * y(n - 1)) / dd[n - 2];
  for (int i = n - 3; i >= 0; --i) {
    y(i) = (y(i) - du[i] * y(i + 1) - du2[i] * y(i + 2)) / dd[i];
  }
}

// Orthonormal eigenvectors of the symmetric tridiagonal T for `values`, by
// inverse iteration with a slightly shifted eigenvalue; each vector is kept
// orthogonal to the ones before it, so repeated eigenvalues give a basis of
// their subspace. False when a solve breaks down.
bool TridiagonalEigenvectors(const std::vector<double>& diagonal,
                             const std::vector<double>& off_diagonal,
                             const std::vector<double>& values, Eigen::MatrixXd* vectors) {
  const int n = static_cast<int>(diagonal.size());
  const int count = static_cast<int>(values.size());
  vectors->resize(n, count);
  double scale = std::numeric_limits<double>::min();
  for (int i = 0; i < n; ++i) {
    scale = std::max(scale, std::abs(diagonal[i]) + (i + 1 < n ? std::abs(off_diagonal[i]) : 0.0) +
                                (i > 0 ? std::abs(off_diagonal[i - 1]) : 0.0));
  }
  const double tiny = scale * std::numeric_limits<double>::epsilon();
  for (int k = 0; k < count; ++k) {
    const double shift = values[k] + scale * 1e-12;
    Eigen::VectorXd v(n);
    for (int i = 0; i < n; ++i) v(i) = 1.0 + 0.37 * std::sin(1.0 + 0.7 * i + 1.3 * k);
    for (int pass = 0; pass < 3; ++pass) {
      for (int j = 0; j < k; ++j) v -= vectors->col(j).dot(v) * vectors->col(j);
      SolveShiftedTridiagonal(diagonal, off_diagonal, shift, tiny, v);
      for (int j = 0; j < k; ++j) v -= vectors->col(j).dot(v) * vectors->col(j);
      const double norm = v.norm();
      if (!(norm > 0.0) || !std::isfinite(norm)) return false;
      v /= norm;
    }
    vectors->col(k) = v;
  }
  return true;
}

}  // namespace

void ChannelSoundingAlgorithm::RangingAlgorithm::Radix2Transform(ComplexSeq& data, int log2n,
                                                                 int sign) {
  const size_t n = size_t{1} << log2n;
  if (data.size() != n) return;
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  const Twiddles& twiddles = TwiddlesFor(log2n, sign);
  Complex* d = data.data();
  // Zero-padded input leaves most blocks of the first stages all zero; such
  // a block stays zero (up to the sign of its zeros, which no later sum or
  // product of a non-zero value can see) and is skipped. live[b]: block b
  // of the current stage holds a non-zero value.
  thread_local std::vector<uint8_t> live;
  live.resize(n);
  bool sparse = true;
  for (size_t i = 0; i < n; ++i) live[i] = d[i] != Complex(0.0, 0.0);
  for (size_t m = 2, stage = 0; m <= n; m <<= 1, ++stage) {
    const size_t half = m / 2;
    const Complex* w = twiddles.stages[stage].data();
    if (sparse) {
      size_t live_blocks = 0;
      for (size_t b = 0; b < n / m; ++b) {
        live[b] = live[2 * b] | live[2 * b + 1];
        live_blocks += live[b];
      }
      sparse = 2 * live_blocks < n / m;
    }
    for (size_t k = 0; k < n; k += m) {
      if (sparse && !live[k / m]) continue;
      Complex* lo = d + k;
      Complex* hi = d + k + half;
      for (size_t j = 0; j < half; ++j) {
        // The product as the complex operator computes it for finite
        // values, without its check for NaN.
        const double ar = w[j].real(), ai = w[j].imag();
        const double br = hi[j].real(), bi = hi[j].imag();
        const Complex t(ar * br - ai * bi, ar * bi + ai * br);
        const Complex u = lo[j];
        lo[j] = u + t;
        hi[j] = u - t;
      }
    }
  }
}

const ChannelSoundingAlgorithm::RangingAlgorithm::Twiddles&
ChannelSoundingAlgorithm::RangingAlgorithm::TwiddlesFor(int log2n, int sign) {
  // Per thread, so transforms on different threads need no lock; made once
  // per size and direction.
  thread_local std::vector<Twiddles> cache;
  for (const Twiddles& t : cache) {
    if (t.log2n == log2n && t.sign == sign) return t;
  }
  Twiddles t;
  t.log2n = log2n;
  t.sign = sign;
  const size_t n = size_t{1} << log2n;
  // Twiddles of a stage: exp(sign*j2pi/m) raised per position.
  for (size_t m = 2; m <= n; m <<= 1) {
    const size_t half = m / 2;
    const Complex wm = std::polar(1.0, sign * 2.0 * M_PI / static_cast<double>(m));
    ComplexSeq stage(half);
    Complex w(1.0, 0.0);
    for (size_t j = 0; j < half; ++j) {
      stage[j] = w;
      w *= wm;
    }
    t.stages.push_back(std::move(stage));
  }
  cache.push_back(std::move(t));
  return cache.back();
}

std::vector<ChannelSoundingAlgorithm::RangingAlgorithm::DbPeak>
ChannelSoundingAlgorithm::RangingAlgorithm::FindPeaksInDb(std::vector<double> values, bool& found,
                                                          double threshold, size_t shift) {
  found = true;
  std::vector<DbPeak> peaks;
  const size_t n = values.size();
  if (n == 0) {
    found = false;
    return peaks;
  }
  shift %= n;
  if (shift != 0) std::rotate(values.begin(), values.end() - shift, values.end());
  if (n >= 2) {
    for (size_t i = 0; i < n; ++i) {
      const double prev = values[i == 0 ? n - 1 : i - 1];
      const double next = values[i == n - 1 ? 0 : i + 1];
      if (values[i] > prev && values[i] >= threshold && values[i] > next) {
        peaks.emplace_back(static_cast<int32_t>(i), values[i]);
      }
    }
  }
  if (peaks.empty()) {
    found = false;
    const auto it = std::max_element(values.begin(), values.end());
    peaks.emplace_back(static_cast<int32_t>(it - values.begin()), *it);
  }
  return peaks;
}

const ChannelSoundingAlgorithm::ComplexSeq*
ChannelSoundingAlgorithm::RangingAlgorithm::InputSequence(const ChannelSoundingAlgorithm& alg) {
  const size_t path = alg.selected_path_;
  if (alg.use_autocorrelation_) {
    if (alg.pre_combining_) return &alg.pre_combined_autocorrelation_;
    return path < alg.autocorrelations_.size() ? &alg.autocorrelations_[path] : nullptr;
  }
  if (alg.pre_combining_) return &alg.pre_combined_response_;
  return path < alg.channel_responses_.size() ? &alg.channel_responses_[path] : nullptr;
}

void ChannelSoundingAlgorithm::RangingAlgorithm::RecordNoEstimate(ChannelSoundingAlgorithm& alg,
                                                                  bool with_flag) {
  alg.distance_ = kNoEstimate;
  alg.per_path_distances_.push_back(kNoEstimate);
  if (with_flag) {
    alg.confidence_ = 0.0;
    alg.per_path_flags_.push_back(0.0);
  }
}

template <typename LevelAt>
std::vector<ChannelSoundingAlgorithm::RangingAlgorithm::DbPeak>
ChannelSoundingAlgorithm::RangingAlgorithm::FindLevelPeaks(const ComplexSeq& x,
                                                           const std::vector<double>& power,
                                                           LevelAt level_at, bool& found,
                                                           double threshold, size_t shift) {
  // FindPeaksInDb on the levels of all bins, computing a level only where
  // the power allows the comparisons to hold: both are monotonic in |x|
  // up to rounding, which the relative slack of the power comparisons
  // covers many times over.
  found = true;
  std::vector<DbPeak> peaks;
  const size_t n = x.size();
  if (n == 0) {
    found = false;
    return peaks;
  }
  shift %= n;
  // Position i of the rotated list is bin (i + n - shift) % n.
  auto bin = [n, shift](size_t i) { return (i + n - shift) % n; };
  constexpr double kSlack = 1e-9;
  const double power_threshold = std::pow(10.0, threshold / 10.0) * (1.0 - kSlack);
  if (n >= 2) {
    for (size_t i = 0; i < n; ++i) {
      const size_t at = bin(i);
      const size_t before = bin(i == 0 ? n - 1 : i - 1);
      const size_t after = bin(i == n - 1 ? 0 : i + 1);
      const double p = power[at] * (1.0 + kSlack);
      if (!(p >= power[before] && p >= power[after] && p >= power_threshold) &&
          !std::isnan(power[at])) {
        continue;
      }
      const double value = level_at(at);
      if (value > level_at(before) && value >= threshold && value > level_at(after)) {
        peaks.emplace_back(static_cast<int32_t>(i), value);
      }
    }
  }
  if (peaks.empty()) {
    // The first position with the largest level; only bins whose power is
    // next to the largest can hold it.
    found = false;
    double largest_power = -kInf;
    for (size_t k = 0; k < n; ++k) largest_power = std::max(largest_power, power[k]);
    size_t best = 0;
    double best_value = level_at(bin(0));
    for (size_t i = 1; i < n; ++i) {
      const size_t at = bin(i);
      if (power[at] * (1.0 + kSlack) < largest_power) continue;
      const double value = level_at(at);
      if (value > best_value) {
        best = i;
        best_value = value;
      }
    }
    peaks.emplace_back(static_cast<int32_t>(best), best_value);
  }
  return peaks;
}

void ChannelSoundingAlgorithm::RangingAlgorithm::EstimateDistanceZpIfft(
    ChannelSoundingAlgorithm& alg) {
  const ComplexSeq* input = InputSequence(alg);
  if (input == nullptr) {
    LOG(WARNING) << __func__ << ": no input for antenna path "
                 << static_cast<int>(alg.selected_path_);
    RecordNoEstimate(alg, true);
    return;
  }
  ComplexSeq& x = zp_buffer_;
  x.clear();
  if (alg.use_autocorrelation_) {
    // conj(r[K-1]) ... conj(r[1]), r[0], r[1] ... r[K-1]
    const ComplexSeq& r = *input;
    if (!r.empty()) {
      const size_t k = std::max<size_t>(1, std::min<size_t>(alg.autocorrelation_length_, r.size()));
      for (size_t l = k - 1; l >= 1; --l) x.push_back(std::conj(r[l]));
      for (size_t l = 0; l < k; ++l) x.push_back(r[l]);
    }
  } else {
    x.assign(input->begin(), input->end());
  }
  // A NaN or infinite value (a lag without channel pairs, overflowing tone
  // values) would turn every bin into NaN and report bin 0 as a distance.
  if (!AllFinite(x)) {
    LOG(WARNING) << __func__ << ": no usable input for antenna path "
                 << static_cast<int>(alg.selected_path_);
    RecordNoEstimate(alg, true);
    return;
  }

  const auto n = static_cast<size_t>(fft_size32_);
  if (n < 2 || (size_t{1} << fft_log2_) != n || x.size() > n) {
    LOG(WARNING) << __func__ << ": sequence of " << x.size() << " does not fit a transform of "
                 << n;
    RecordNoEstimate(alg, true);
    return;
  }
  const double nd = static_cast<double>(n);
  // Floor of the noise window and of the near-zero shift, in bins.
  const double noise_len_real = std::floor(nd * std::floor(noise_interval_) * 2.0 * kUnit / kC);
  const double shift_bins_real =
      std::floor(nd * (2.0 * std::floor(shift_distance_)) * kUnit / kC);
  if (!(noise_len_real >= 1.0) || !(shift_bins_real >= 0.0) ||
      !(shift_bins_real + noise_len_real < nd)) {
    LOG(WARNING) << __func__ << ": noise window " << noise_len_real << " and shift "
                 << shift_bins_real << " do not fit " << n << " bins";
    RecordNoEstimate(alg, true);
    return;
  }
  const auto noise_len = static_cast<size_t>(noise_len_real);
  const auto shift_bins = static_cast<size_t>(shift_bins_real);

  // Zero padding with the data in the middle.
  const size_t front = (n - x.size()) / 2;
  ComplexSeq& padded = zp_padded_;
  padded.assign(n, Complex(0.0, 0.0));
  std::copy(x.begin(), x.end(), padded.begin() + static_cast<ptrdiff_t>(front));

  Radix2Transform(padded, fft_log2_, +1);
  std::vector<double>& power = zp_power_;
  power.resize(n);
  // n is a power of two: scaling by 1/n is exact, as the division is.
  const double scale = 1.0 / nd;
  for (size_t k = 0; k < n; ++k) {
    padded[k] *= scale;
    power[k] = std::norm(padded[k]);
  }

  double noise_sum = 0.0;
  for (size_t k = n - shift_bins - noise_len; k < n - shift_bins; ++k) noise_sum += power[k];
  const double noise_db = 10.0 * std::log10(noise_sum / static_cast<double>(noise_len));

  // The level of a bin, 20*log10|x|, is needed only where a peak may be:
  // the power (|x|^2 to a few ulps) picks the candidates.
  bool found = false;
  const auto peaks = FindLevelPeaks(
      padded, power, [&padded](size_t k) { return 20.0 * std::log10(std::abs(padded[k])); },
      found, noise_db + threshold_zp_ifft_, shift_bins);
  auto distance_of = [&](int32_t index) {
    return (1.0 / (nd * kUnit)) * kC * index * 0.5 - shift_distance_;
  };
  // The CIR amplitude is the level in octaves of magnitude: 2^a is the
  // bin's magnitude.
  const double db_per_octave = 20.0 * std::log10(2.0);
  for (const auto& [index, value] : peaks) {
    alg.cir_peaks_.emplace_back(distance_of(index), Complex(value / db_per_octave, 0.0));
  }
  const double d = distance_of(peaks.front().first);
  alg.distance_ = d;
  alg.confidence_ = found ? 1.0 : 0.0;
  alg.per_path_distances_.push_back(d);
  alg.per_path_flags_.push_back(alg.confidence_);
}

namespace {

// Whether |z| (std::abs, a hypot call) exceeds `bound`, decided from the
// squared magnitude when it lies clearly to one side: its rounding errors
// and hypot's are a few ulps, far inside the 2^-40 margin. Only near the
// bound, or out of the range where the squares neither underflow nor
// overflow, is the magnitude itself computed.
bool AbsAbove(const Complex& z, double bound) {
  if (bound >= 0x1p-450 && bound <= 0x1p450) {
    const double squared = z.real() * z.real() + z.imag() * z.imag();
    const double bound_squared = bound * bound;
    if (squared < bound_squared * (1.0 - 0x1p-40)) return false;
    if (squared > bound_squared * (1.0 + 0x1p-40)) return true;
  }
  return std::abs(z) > bound;
}

// largest = max(largest, |z|).
void KeepLargestAbs(double& largest, const Complex& z) {
  if (AbsAbove(z, largest)) largest = std::abs(z);
}

}  // namespace

// The steps and the arithmetic are Eigen's JacobiSVD::compute for a complex
// matrix with more rows than columns (column-pivoting QR first) and V only;
// the same Eigen primitives do every update.
void ChannelSoundingAlgorithm::RangingAlgorithm::HankelSvd::Compute(const ComplexSeq& x, int rows,
                                                                    int cols) {
  // Every element of x is in the matrix: its largest magnitude is x's.
  double scale = 0.0;
  for (int i = 0; i < rows + cols - 1; ++i) scale = std::max(scale, std::abs(x[i]));
  if (scale == 0.0) scale = 1.0;
  scaled_.resize(rows, cols);
  for (int k = 0; k < cols; ++k) {
    for (int i = 0; i < rows; ++i) scaled_(i, k) = x[i + k] / scale;
  }
  qr_.compute(scaled_);
  work_ = qr_.matrixQR().block(0, 0, cols, cols).triangularView<Eigen::Upper>();
  v_ = qr_.colsPermutation();

  constexpr double kPrecision = 2.0 * std::numeric_limits<double>::epsilon();
  constexpr double kConsiderAsZero = std::numeric_limits<double>::min();
  double max_diagonal = work_.cwiseAbs().diagonal().maxCoeff();
  bool finished = false;
  while (!finished) {
    finished = true;
    for (int p = 1; p < cols; ++p) {
      for (int q = 0; q < p; ++q) {
        const double threshold = std::max(kConsiderAsZero, kPrecision * max_diagonal);
        if (!AbsAbove(work_.coeff(p, q), threshold) && !AbsAbove(work_.coeff(q, p), threshold)) {
          continue;
        }
        finished = false;
        if (!MakeRealAndCheck(p, q, max_diagonal)) continue;
        Eigen::JacobiRotation<double> left;
        Eigen::JacobiRotation<double> right;
        Eigen::internal::real_2x2_jacobi_svd(work_, p, q, &left, &right);
        work_.applyOnTheLeft(p, q, left);
        work_.applyOnTheRight(p, q, right);
        v_.applyOnTheRight(p, q, right);
        KeepLargestAbs(max_diagonal, work_.coeff(p, p));
        KeepLargestAbs(max_diagonal, work_.coeff(q, q));
      }
    }
  }

  s_.resize(cols);
  for (int i = 0; i < cols; ++i) {
    const Complex w = work_.coeff(i, i);
    s_(i) = std::abs(w.imag()) > kConsiderAsZero ? std::abs(std::abs(w)) : std::abs(w.real());
  }
  s_ *= scale;
  for (int i = 0; i < cols; ++i) {
    Eigen::Index pos;
    if (s_.tail(cols - i).maxCoeff(&pos) == 0.0) break;
    if (pos != 0) {
      pos += i;
      std::swap(s_.coeffRef(i), s_.coeffRef(pos));
      v_.col(pos).swap(v_.col(i));
    }
  }
}

// The complex 2x2 block (p, q) turned real (Eigen's
// svd_precondition_2x2_block_to_be_real); true when it is not yet diagonal.
bool ChannelSoundingAlgorithm::RangingAlgorithm::HankelSvd::MakeRealAndCheck(
    int p, int q, double& max_diagonal) {
  constexpr double kConsiderAsZero = std::numeric_limits<double>::min();
  constexpr double kPrecision = std::numeric_limits<double>::epsilon();
  Eigen::MatrixXcd& w = work_;
  const double n =
      std::sqrt(Eigen::numext::abs2(w.coeff(p, p)) + Eigen::numext::abs2(w.coeff(q, p)));
  if (n == 0.0) {
    w.coeffRef(p, p) = w.coeffRef(q, p) = Complex(0.0, 0.0);
    if (std::abs(w.coeff(p, q).imag()) > kConsiderAsZero) {
      w.row(p) *= Complex(std::abs(w.coeff(p, q))) / w.coeff(p, q);
    }
    if (std::abs(w.coeff(q, q).imag()) > kConsiderAsZero) {
      w.row(q) *= Complex(std::abs(w.coeff(q, q))) / w.coeff(q, q);
    }
  } else {
    Eigen::JacobiRotation<Complex> rotation;
    rotation.c() = std::conj(w.coeff(p, p)) / n;
    rotation.s() = w.coeff(q, p) / n;
    w.applyOnTheLeft(p, q, rotation);
    if (std::abs(w.coeff(p, q).imag()) > kConsiderAsZero) {
      const Complex z = Complex(std::abs(w.coeff(p, q))) / w.coeff(p, q);
      w.col(q) *= z;
      v_.col(q) *= z;
    }
    if (std::abs(w.coeff(q, q).imag()) > kConsiderAsZero) {
      w.row(q) *= Complex(std::abs(w.coeff(q, q))) / w.coeff(q, q);
    }
  }
  KeepLargestAbs(max_diagonal, w.coeff(p, p));
  KeepLargestAbs(max_diagonal, w.coeff(q, q));
  const double threshold = std::max(kConsiderAsZero, kPrecision * max_diagonal);
  return AbsAbove(w.coeff(p, q), threshold) || AbsAbove(w.coeff(q, p), threshold);
}

void ChannelSoundingAlgorithm::RangingAlgorithm::EstimateDistanceMatrixPencil(
    ChannelSoundingAlgorithm& alg) {
  const ComplexSeq* input = InputSequence(alg);
  // The noise level needs at least four singular values.
  if (input == nullptr || input->size() < 9 || !AllFinite(*input)) {
    LOG(WARNING) << __func__ << ": no usable input for antenna path "
                 << static_cast<int>(alg.selected_path_);
    RecordNoEstimate(alg, false);
    return;
  }
  const ComplexSeq& x = *input;
  const int n = static_cast<int>(x.size());
  const int pencil = n / 3;
  // n >= 9: the Hankel matrix has more rows than columns.
  HankelSvd& svd = pencil_svd_;
  svd.Compute(x, n - pencil, pencil + 1);
  const Eigen::VectorXd& s = svd.singularValues();
  const int q = static_cast<int>(s.size());
  double tail = 0.0;
  for (int i = 3 * q / 4; i < q; ++i) tail += s(i);
  const double noise_db = 20.0 * std::log10(tail / static_cast<double>(q / 4));
  int order = 0;
  for (int i = 0; i < q; ++i) {
    if (20.0 * std::log10(s(i)) - noise_db > threshold_matrix_pencil_svd_) ++order;
  }
  order = std::clamp(order, 1, std::min(10, q - 1));

  // Y = U*S*V^H: the row space of Y, where the poles live, is spanned by the
  // columns of conj(V).
  const Eigen::MatrixXcd v = svd.matrixV().leftCols(order).conjugate();
  const Eigen::MatrixXcd v1 = v.topRows(q - 1);
  const Eigen::MatrixXcd v2 = v.bottomRows(q - 1);
  const Eigen::MatrixXcd phi = v1.colPivHouseholderQr().solve(v2);
  const Eigen::ComplexEigenSolver<Eigen::MatrixXcd> eigen(phi, false);
  if (eigen.info() != Eigen::Success) {
    LOG(WARNING) << __func__ << ": pole estimation failed";
    RecordNoEstimate(alg, false);
    return;
  }

  const double shift_delay = 2.0 * shift_distance_ / kC;
  std::vector<double> delays;
  for (int k = 0; k < order; ++k) {
    const Complex z = eigen.eigenvalues()(k);
    double tau = shift_delay + std::atan2(z.imag(), z.real()) / (-2.0 * M_PI * kUnit);
    if (tau < 0.0) tau += 1e-6;
    delays.push_back(tau);
  }
  std::sort(delays.begin(), delays.end());

  Eigen::MatrixXcd vandermonde(n, order);
  for (int k = 0; k < order; ++k) {
    const double rel = delays[k] - shift_delay;
    for (int i = 0; i < n; ++i) {
      vandermonde(i, k) = std::polar(1.0, -2.0 * M_PI * kUnit * rel * i);
    }
  }
  Eigen::VectorXcd rhs(n);
  for (int i = 0; i < n; ++i) rhs(i) = x[i];
  Eigen::VectorXcd alpha = vandermonde.colPivHouseholderQr().solve(rhs);
  const double largest = alpha.cwiseAbs().maxCoeff();
  if (largest > 0.0) alpha /= largest;

  for (int k = 0; k < order; ++k) {
    alg.cir_peaks_.emplace_back((delays[k] - shift_delay) * kC * 0.5, alpha(k));
  }
  alg.distance_ = (delays.front() - shift_delay) * kC * 0.5;
  alg.per_path_distances_.push_back(alg.distance_);
}

std::vector<double> ChannelSoundingAlgorithm::RangingAlgorithm::MusicPseudoSpectrum(
    const Eigen::MatrixXcd& c, size_t grid_size, double svd_threshold_db, size_t* signal_count) {
  std::vector<double> spectrum(grid_size, kInf);
  *signal_count = 0;
  const int l = static_cast<int>(c.rows());
  if (l == 0 || grid_size == 0 || c.cols() != l) return spectrum;

  // Real symmetric form T = Q^H*C*Q; its eigenvalues are C's and their
  // magnitudes C's singular values.
  const UnitaryReal q(l);
  Eigen::MatrixXcd cq = Eigen::MatrixXcd::Zero(l, l);
  for (int col = 0; col < l; ++col) {
    for (int t = 0; t < q.col_count[col]; ++t) {
      cq.col(col) += c.col(q.cols[col][t].index) * q.cols[col][t].value;
    }
  }
  Eigen::MatrixXd real_form(l, l);
  for (int i = 0; i < l; ++i) {
    for (int j = 0; j < l; ++j) {
      Complex sum(0.0, 0.0);
      for (int t = 0; t < q.col_count[i]; ++t) {
        sum += std::conj(q.cols[i][t].value) * cq(q.cols[i][t].index, j);
      }
      real_form(i, j) = sum.real();
    }
  }
  // Tridiagonal form, its eigenvalues by QL iteration and only the few
  // signal eigenvectors by inverse iteration; the full eigen-decomposition
  // is the fallback.
  const Eigen::Tridiagonalization<Eigen::MatrixXd> tri(real_form);
  const Eigen::VectorXd tri_diagonal = tri.diagonal();
  const Eigen::VectorXd tri_sub_diagonal = tri.subDiagonal();
  const std::vector<double> diagonal(tri_diagonal.data(), tri_diagonal.data() + l);
  const std::vector<double> off_diagonal(tri_sub_diagonal.data(),
                                         tri_sub_diagonal.data() + std::max(l - 1, 0));
  std::vector<double> lambda;
  const bool fast = TridiagonalEigenvalues(diagonal, off_diagonal, &lambda);
  std::optional<Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>> full;
  if (!fast) {
    full.emplace(real_form);
    if (full->info() != Eigen::Success) return spectrum;
    lambda.assign(full->eigenvalues().data(), full->eigenvalues().data() + l);
  }

  // Singular values in descending order.
  std::vector<int> order(l);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&lambda](int a, int b) {
    return std::abs(lambda[a]) > std::abs(lambda[b]);
  });
  std::vector<double> s(l);
  for (int i = 0; i < l; ++i) s[i] = std::abs(lambda[order[i]]);

  double mid = 0.0;
  for (int i = l / 2; i < 3 * l / 4; ++i) mid += s[i];
  const double noise_db = 10.0 * std::log10(mid / static_cast<double>(l / 4));
  const double floor_db = 10.0 * std::log10(s[0]) - 30.0;
  size_t count = 0;
  for (int i = 0; i < l; ++i) {
    const double db = 10.0 * std::log10(s[i]);
    if (db > floor_db && db - noise_db > svd_threshold_db) ++count;
  }
  *signal_count = count;
  const int signals = static_cast<int>(std::clamp<size_t>(count, 1, 10));
  if (signals >= l) return spectrum;

  // Noise-subspace projector X (real basis), then P = Q*X*Q^H.
  // |E^H a_g|^2 = a_g^H P a_g depends on P only through its diagonal sums
  // q[d] = sum_l P(l, l+d): S(g) = Re sum_d y[d] exp(-j2pi g d/G), with
  // y[0] = q[0] and y[d] = 2 q[d].
  Eigen::MatrixXd x;
  Eigen::MatrixXd signal_vectors;
  std::vector<double> wanted;
  for (int i = 0; i < signals; ++i) wanted.push_back(lambda[order[i]]);
  if (fast && TridiagonalEigenvectors(diagonal, off_diagonal, wanted, &signal_vectors)) {
    const Eigen::MatrixXd vectors = tri.matrixQ() * signal_vectors;
    x = Eigen::MatrixXd::Identity(l, l);
    x.noalias() -= vectors * vectors.transpose();
  } else {
    if (!full) {
      full.emplace(real_form);
      if (full->info() != Eigen::Success) return spectrum;
    }
    // Noise vectors: all but the `signals` largest in magnitude.
    const Eigen::VectorXd& values = full->eigenvalues();
    std::vector<int> full_order(l);
    std::iota(full_order.begin(), full_order.end(), 0);
    std::stable_sort(full_order.begin(), full_order.end(), [&values](int a, int b) {
      return std::abs(values(a)) > std::abs(values(b));
    });
    Eigen::MatrixXd noise_vectors(l, l - signals);
    for (int i = signals; i < l; ++i) {
      noise_vectors.col(i - signals) = full->eigenvectors().col(full_order[i]);
    }
    x.noalias() = noise_vectors * noise_vectors.transpose();
  }

  ComplexSeq y(grid_size, Complex(0.0, 0.0));
  for (int d = 0; d < l; ++d) {
    Complex diagonal_sum(0.0, 0.0);
    for (int row = 0; row + d < l; ++row) {
      const int col = row + d;
      for (int a = 0; a < q.row_count[row]; ++a) {
        const Tap& ta = q.rows[row][a];
        for (int b = 0; b < q.row_count[col]; ++b) {
          const Tap& tb = q.rows[col][b];
          diagonal_sum += ta.value * x(ta.index, tb.index) * std::conj(tb.value);
        }
      }
    }
    y[static_cast<size_t>(d) % grid_size] += d == 0 ? diagonal_sum : 2.0 * diagonal_sum;
  }

  std::vector<double> projection(grid_size);
  const bool power_of_two = (grid_size & (grid_size - 1)) == 0;
  if (power_of_two && grid_size >= 2) {
    Radix2Transform(y, static_cast<int>(std::log2(static_cast<double>(grid_size))), -1);
    for (size_t g = 0; g < grid_size; ++g) projection[g] = y[g].real();
  } else {
    std::vector<Complex> twiddle(grid_size);
    for (size_t k = 0; k < grid_size; ++k) {
      twiddle[k] = std::polar(1.0, -2.0 * M_PI * static_cast<double>(k) / grid_size);
    }
    const size_t used = std::min<size_t>(grid_size, static_cast<size_t>(l));
    for (size_t g = 0; g < grid_size; ++g) {
      double sum = 0.0;
      for (size_t d = 0; d < used; ++d) sum += (y[d] * twiddle[(g * d) % grid_size]).real();
      projection[g] = sum;
    }
  }
  for (size_t g = 0; g < grid_size; ++g) {
    spectrum[g] = projection[g] > 0.0 ? 10.0 * std::log10(1.0 / projection[g]) : kInf;
  }
  return spectrum;
}

void ChannelSoundingAlgorithm::RangingAlgorithm::EstimateDistanceMusic(
    ChannelSoundingAlgorithm& alg) {
  const size_t path = alg.selected_path_;
  if (path >= alg.covariances_.size() || alg.covariances_[path].rows() == 0 ||
      !alg.covariances_[path].allFinite()) {
    LOG(WARNING) << __func__ << ": no usable covariance for antenna path " << path;
    RecordNoEstimate(alg, true);
    return;
  }
  const Eigen::MatrixXcd& c = alg.covariances_[path];
  const size_t grid = music_size_;
  const double spacing = alg.channel_spacing_;
  size_t signals = 0;
  std::vector<double> spectrum =
      MusicPseudoSpectrum(c, grid, threshold_music_svd_, &signals);

  const double shift_real =
      std::round(2.0 * shift_distance_ * static_cast<double>(grid) * spacing * kUnit / kC);
  if (grid == 0 || !(shift_real >= 0.0) || shift_real > static_cast<double>(grid)) {
    LOG(WARNING) << __func__ << ": shift of " << shift_real << " bins does not fit " << grid;
    RecordNoEstimate(alg, true);
    return;
  }
  const auto shift_bins = static_cast<size_t>(shift_real);
  bool found = false;
  const double threshold =
      10.0 * std::log10(1.0 / static_cast<double>(c.rows())) + threshold_music_peak_;
  const auto peaks = FindPeaksInDb(std::move(spectrum), found, threshold, shift_bins);
  const double i0 = peaks.front().first;
  const double g = static_cast<double>(grid);
  const double d = (1.0 / (spacing * kUnit * g)) * kC * i0 * 0.5 -
                   ((static_cast<double>(shift_bins) / 2.0) / g / (spacing * kUnit)) * kC;
  alg.distance_ = d;
  alg.confidence_ = found && signals != 0 ? 1.0 : 0.0;
  alg.per_path_distances_.push_back(d);
  alg.per_path_flags_.push_back(alg.confidence_);
}

}  // namespace bluetooth_hal::channel_sounding
