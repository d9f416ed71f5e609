#include <algorithm>
#include <cmath>
#include <numeric>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"

namespace bluetooth_hal::channel_sounding {

using Complex = ChannelSoundingAlgorithm::Complex;
using ComplexSeq = ChannelSoundingAlgorithm::ComplexSeq;

std::vector<uint8_t> ChannelSoundingAlgorithm::DataCleaning::SortPermutation(
    const std::vector<uint8_t>& channels) {
  std::vector<uint8_t> order(channels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint8_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&channels](uint8_t a, uint8_t b) { return channels[a] < channels[b]; });
  return order;
}

void ChannelSoundingAlgorithm::DataCleaning::CompensateDrift(
    const std::vector<uint8_t>& channels, const std::vector<uint8_t>& order,
    std::vector<ComplexSeq>& responses) const {
  const size_t n = channels.size();
  const size_t paths = responses.size();
  if (n < 2 || paths == 0) return;

  // Phase differences between channel neighbours = delay slope times channel
  // gap plus drift per step times step gap; the second unknown is the drift.
  Eigen::MatrixXd a(n - 1, 2);
  Eigen::MatrixXd b(n - 1, paths);
  for (size_t i = 0; i + 1 < n; ++i) {
    const size_t lo = order[i];
    const size_t hi = order[i + 1];
    a(i, 0) = static_cast<double>(channels[hi]) - static_cast<double>(channels[lo]);
    a(i, 1) = static_cast<double>(hi) - static_cast<double>(lo);
    for (size_t p = 0; p < paths; ++p) {
      double diff = std::arg(responses[p][hi]) - std::arg(responses[p][lo]);
      if (diff > M_PI) diff -= 2.0 * M_PI;
      if (diff < -M_PI) diff += 2.0 * M_PI;
      b(i, p) = diff;
    }
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
  const Eigen::MatrixXd x = qr.solve(b);
  double beta = 0.0;
  for (size_t p = 0; p < paths; ++p) beta += x(1, p);
  beta /= static_cast<double>(paths);

  for (auto& response : responses) {
    for (size_t s = 0; s < response.size(); ++s) {
      const double phase = beta * static_cast<double>(s);
      response[s] *= Complex(std::cos(phase), -std::sin(phase));
    }
  }
}

void ChannelSoundingAlgorithm::DataCleaning::CombineTemporally(ChannelSoundingAlgorithm& alg) {
  auto push = [this](std::deque<std::vector<ComplexSeq>>& history,
                     const std::vector<ComplexSeq>& entry) {
    if (history.size() >= buffer_size_) history.pop_front();
    history.push_back(entry);
  };
  // Entries of another shape (path or channel count) cannot be combined
  // with the current one and are skipped.
  auto same_shape = [](const std::vector<ComplexSeq>& x, const std::vector<ComplexSeq>& y) {
    if (x.size() != y.size()) return false;
    for (size_t p = 0; p < x.size(); ++p) {
      if (x[p].size() != y[p].size()) return false;
    }
    return true;
  };

  push(response_history_, alg.channel_responses_);
  {
    const size_t n = response_history_.size();
    for (size_t k = 0; k + 1 < n; ++k) {
      const auto& entry = response_history_[k];
      if (!same_shape(entry, alg.channel_responses_)) continue;
      const double w = std::pow(temporal_weight_, static_cast<double>(n - 1 - k));
      for (size_t p = 0; p < entry.size(); ++p) {
        for (size_t i = 0; i < entry[p].size(); ++i) alg.channel_responses_[p][i] += w * entry[p][i];
      }
    }
  }

  if (!alg.use_autocorrelation_) return;
  push(autocorrelation_history_, alg.autocorrelations_);
  const size_t n = autocorrelation_history_.size();
  const auto current = alg.autocorrelations_;
  for (size_t p = 0; p < current.size(); ++p) {
    if (current[p].empty()) continue;
    const Complex lag0 = current[p][0];
    for (size_t i = 0; i < current[p].size(); ++i) alg.autocorrelations_[p][i] = current[p][i] / lag0;
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    const auto& entry = autocorrelation_history_[k];
    if (!same_shape(entry, current)) continue;
    const double w = std::pow(temporal_weight_, static_cast<double>(n - 1 - k));
    for (size_t p = 0; p < entry.size(); ++p) {
      if (entry[p].empty()) continue;
      const Complex lag0 = entry[p][0];
      for (size_t i = 0; i < entry[p].size(); ++i) {
        alg.autocorrelations_[p][i] += w * (entry[p][i] / lag0);
      }
    }
  }
}

void ChannelSoundingAlgorithm::DataCleaning::Run(ChannelSoundingAlgorithm& alg) {
  const std::vector<uint8_t>& channels = alg.step_channel_;
  const size_t steps = channels.size();
  const size_t paths = alg.pct_initiator_.size();

  // 1. Two-way response per path and step, in measurement order.
  std::vector<ComplexSeq> h(paths, ComplexSeq(steps));
  for (size_t p = 0; p < paths; ++p) {
    for (size_t s = 0; s < steps; ++s) h[p][s] = alg.pct_initiator_[p][s] * alg.pct_reflector_[p][s];
  }

  // 2. Common phase drift over time.
  const std::vector<uint8_t> order = SortPermutation(channels);
  if (alg.drift_compensation_) CompensateDrift(channels, order, h);

  // 3, 4. Ascending channels, first response of every channel kept.
  alg.channel_list_.clear();
  alg.channel_responses_.assign(paths, {});
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t channel = channels[order[i]];
    if (!alg.channel_list_.empty() && alg.channel_list_.back() == channel) continue;
    alg.channel_list_.push_back(channel);
    for (size_t p = 0; p < paths; ++p) alg.channel_responses_[p].push_back(h[p][order[i]]);
  }
  const std::vector<uint8_t>& list = alg.channel_list_;
  const size_t m = list.size();

  // 5. Smallest gap between neighbouring channels.
  uint8_t spacing = m == 0 ? 0 : static_cast<uint8_t>(list.back() - list.front());
  for (size_t i = 0; i + 1 < m; ++i) {
    spacing = std::min<uint8_t>(spacing, static_cast<uint8_t>(list[i + 1] - list[i]));
  }
  alg.channel_spacing_ = spacing;

  const size_t k = alg.autocorrelation_length_;
  const size_t lags = spacing == 0 ? 0 : k / spacing;

  // 6. Autocorrelation over channel lags: mean of conj(h_i)*h_j over the
  // pairs whose channels are exactly l*spacing apart (0/0 without pairs).
  alg.autocorrelations_.clear();
  if (alg.use_autocorrelation_) {
    alg.autocorrelations_.assign(paths, ComplexSeq(lags));
    std::vector<size_t> counts(lags, 0);
    for (size_t p = 0; p < paths && lags > 0; ++p) {
      const ComplexSeq& r = alg.channel_responses_[p];
      ComplexSeq sums(lags, Complex(0.0, 0.0));
      std::fill(counts.begin(), counts.end(), 0);
      for (size_t i = 0; i < m; ++i) {
        for (size_t j = i; j < m; ++j) {
          const size_t gap = static_cast<size_t>(list[j] - list[i]);
          if (gap % spacing != 0) continue;
          const size_t lag = gap / spacing;
          if (lag >= lags) break;
          sums[lag] += std::conj(r[i]) * r[j];
          ++counts[lag];
        }
      }
      for (size_t l = 0; l < lags; ++l) {
        alg.autocorrelations_[p][l] = sums[l] / static_cast<double>(counts[l]);
      }
    }
  }

  // 7. Covariance over sliding sub-bands of `lags` channels, averaged per
  // element over the windows where both channels were measured, then
  // forward-backward averaged. Window w (first channel lowest + w) holds
  // the responses at offsets w + l*spacing, so element (i, k), k >= i, sums
  // h(u)*conj(h(u + (k-i)*spacing)) over u from i*spacing to
  // i*spacing + windows - 1: a difference of two prefix sums per lag.
  alg.covariances_.clear();
  if (spacing <= k && m > 0) {
    const int lowest = list.front();
    const int span = list.back() - lowest;
    const int len = static_cast<int>(lags);
    const int windows = std::max(0, span - len + 1);
    const int extent = windows + 2 * std::max(len - 1, 0) * spacing + 1;
    std::vector<int>& at = offset_position_;  // offset -> cleaned position
    at.assign(extent, -1);
    for (size_t i = 0; i < m; ++i) at[list[i] - lowest] = static_cast<int>(i);
    // Window counts per element pair, the same for every path: row t of
    // `extent + 1` prefix counts for lag t.
    const size_t row = static_cast<size_t>(extent) + 1;
    std::vector<int>& count_prefix = count_prefix_;
    count_prefix.assign(static_cast<size_t>(len) * row, 0);
    for (int t = 0; t < len; ++t) {
      const int delta = t * spacing;
      int* counts = count_prefix.data() + static_cast<size_t>(t) * row;
      for (int u = 0; u < extent; ++u) {
        const bool both = at[u] >= 0 && u + delta < extent && at[u + delta] >= 0;
        counts[u + 1] = counts[u] + (both ? 1 : 0);
      }
    }
    ComplexSeq& prefix = prefix_;
    prefix.resize(extent + 1);
    for (size_t p = 0; p < paths; ++p) {
      const ComplexSeq& r = alg.channel_responses_[p];
      Eigen::MatrixXcd acc = Eigen::MatrixXcd::Zero(len, len);
      for (int t = 0; t < len && windows > 0; ++t) {
        const int delta = t * spacing;
        // The running sum stays in a register (the same adds in the same
        // order as summing through the array).
        Complex running(0.0, 0.0);
        prefix[0] = running;
        for (int u = 0; u < extent; ++u) {
          const bool both = at[u] >= 0 && u + delta < extent && at[u + delta] >= 0;
          if (both) running = running + r[at[u]] * std::conj(r[at[u + delta]]);
          prefix[u + 1] = running;
        }
        for (int i = 0; i + t < len; ++i) {
          const int from = i * spacing;
          const int to = from + windows;
          const int* counts = count_prefix.data() + static_cast<size_t>(t) * row;
          const int count = counts[to] - counts[from];
          const Complex mean =
              count > 0 ? (prefix[to] - prefix[from]) / static_cast<double>(count) : Complex(0.0, 0.0);
          acc(i, i + t) = mean;
          acc(i + t, i) = std::conj(mean);
        }
      }
      Eigen::MatrixXcd c(len, len);
      for (int i = 0; i < len; ++i) {
        for (int j = 0; j < len; ++j) {
          c(i, j) = 0.5 * (acc(i, j) + std::conj(acc(len - 1 - i, len - 1 - j)));
        }
      }
      alg.covariances_.push_back(std::move(c));
    }
  }

  // 8. Temporal combining with earlier procedures.
  if (alg.temporal_combining_) CombineTemporally(alg);
}

}  // namespace bluetooth_hal::channel_sounding
