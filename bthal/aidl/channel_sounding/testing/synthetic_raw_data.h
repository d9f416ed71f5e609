#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include <aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h>

namespace bluetooth_hal::channel_sounding::synthetic {

using ::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using ::aidl::android::hardware::bluetooth::ranging::ComplexNumber;
using ::aidl::android::hardware::bluetooth::ranging::StepTonePct;

// Channels 2 to 78 without 23 to 25 (74 channels).
inline std::vector<uint8_t> ChannelPlan() {
  std::vector<uint8_t> channels;
  for (int ch = 2; ch <= 78; ++ch) {
    if (ch < 23 || ch > 25) channels.push_back(static_cast<uint8_t>(ch));
  }
  return channels;
}

struct Reflection {
  double extra_m;    // how far behind the line of sight
  double amplitude;  // relative to the line of sight
};

// One simulated procedure. The two-way tone product of antenna path a on
// channel k is sum over paths p of g_p * exp(-j*4*pi*f_k*d_p/c), f_k =
// 2402 MHz + k MHz, plus complex noise at `snr_db` below the line of sight,
// times a common drift exp(j*drift*s) over the step index s. Each device's
// unknown local phase cancels in the product.
struct SyntheticProcedure {
  double distance_m = 5.0;
  std::vector<Reflection> reflections;
  double snr_db = 20.0;
  double drift_per_step = 0.0;
  size_t antenna_paths = 1;
  std::vector<uint8_t> channels = ChannelPlan();
  bool shuffle = true;
  // With false the reflector reports no values and the initiator carries
  // the whole product's phase.
  bool reflector_values = true;
};

inline std::complex<double> TwoWayTone(double distance_m, uint8_t channel) {
  constexpr double kC = 299792458.0;
  const double f = (2402.0 + channel) * 1e6;
  return std::polar(1.0, -4.0 * M_PI * f * distance_m / kC);
}

inline ChannelSoudingRawData MakeRawData(const SyntheticProcedure& proc, std::mt19937& rng) {
  std::vector<uint8_t> steps = proc.channels;
  if (proc.shuffle) std::shuffle(steps.begin(), steps.end(), rng);
  std::uniform_real_distribution<double> phase(-M_PI, M_PI);
  const double sigma = std::sqrt(std::pow(10.0, -proc.snr_db / 10.0) / 2.0);
  std::normal_distribution<double> noise(0.0, sigma);

  ChannelSoudingRawData raw;
  raw.stepChannels = steps;
  std::vector<std::optional<StepTonePct>> initiator(proc.antenna_paths + 1);
  std::vector<std::optional<StepTonePct>> reflector(proc.antenna_paths + 1);
  for (size_t a = 0; a < proc.antenna_paths; ++a) {
    // Every antenna sees its own phases of the line of sight and reflections.
    const double los_phase = phase(rng);
    std::vector<double> reflection_phase;
    for (size_t r = 0; r < proc.reflections.size(); ++r) reflection_phase.push_back(phase(rng));
    initiator[a].emplace();
    reflector[a].emplace();
    for (size_t s = 0; s < steps.size(); ++s) {
      std::complex<double> product =
          std::polar(1.0, los_phase) * TwoWayTone(proc.distance_m, steps[s]);
      for (size_t r = 0; r < proc.reflections.size(); ++r) {
        const auto& reflection = proc.reflections[r];
        product += std::polar(reflection.amplitude, reflection_phase[r]) *
                   TwoWayTone(proc.distance_m + reflection.extra_m, steps[s]);
      }
      if (proc.snr_db < 300.0) product += std::complex<double>(noise(rng), noise(rng));
      product *= std::polar(1.0, proc.drift_per_step * static_cast<double>(s));
      if (proc.reflector_values) {
        const std::complex<double> local = std::polar(1.0, phase(rng));
        const std::complex<double> init = product * local;
        const std::complex<double> refl = std::conj(local);
        initiator[a]->tonePcts.push_back({init.real(), init.imag()});
        reflector[a]->tonePcts.push_back({refl.real(), refl.imag()});
      } else {
        initiator[a]->tonePcts.push_back({product.real(), product.imag()});
      }
    }
  }
  // The last record of each side is never read.
  initiator.back().emplace();
  initiator.back()->tonePcts.push_back({1.0, 0.0});
  reflector.back().emplace();
  raw.initiatorData.stepTonePcts = std::move(initiator);
  raw.reflectorData.stepTonePcts = std::move(reflector);
  return raw;
}

}  // namespace bluetooth_hal::channel_sounding::synthetic
