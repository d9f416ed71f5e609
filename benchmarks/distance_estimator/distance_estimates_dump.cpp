// Prints 360 estimates (60 procedures, each ranging method, with and without
// autocorrelation) with every double in hexadecimal: the distance, the
// confidence, the per-path distances and flags and the CIR peaks. Two builds
// give the same text when their estimates are bit-identical.
#include <cstdio>
#include <random>

#include "bthal/aidl/channel_sounding/channel_sounding_algorithm.h"
#include "bthal/aidl/channel_sounding/testing/channel_sounding_algorithm_peer.h"
#include "bthal/aidl/channel_sounding/testing/synthetic_raw_data.h"

namespace {

using bluetooth_hal::channel_sounding::ChannelSoundingAlgorithm;
using bluetooth_hal::channel_sounding::ChannelSoundingAlgorithmPeer;
using bluetooth_hal::channel_sounding::ChannelSoudingRawData;
namespace synthetic = bluetooth_hal::channel_sounding::synthetic;

// Everything follows from the seed, including the noise generator, so two runs see the same input.
// The different moduli vary the parameters independently: seed 1 gives 3.7 m, a reflection of
// {2.0, 0.4}, 15 dB and 2 antenna paths.
ChannelSoudingRawData Procedure(uint32_t seed) {
  std::mt19937 rng(seed);
  synthetic::SyntheticProcedure proc;
  proc.distance_m = 2.0 + 1.7 * (seed % 40);
  proc.reflections = {{1.0 + (seed % 7), 0.3 + 0.1 * (seed % 5)}};
  proc.snr_db = 10.0 + (seed % 4) * 5.0;
  proc.drift_per_step = 0.01;
  proc.antenna_paths = 1 + seed % 4;
  proc.channels = synthetic::ChannelPlan();
  proc.channels.resize(72);
  return synthetic::MakeRawData(proc, rng);
}

}  // namespace

int main() {
  using Method = ChannelSoundingAlgorithm::Method;
  for (const Method method : {Method::kZpIfft, Method::kMatrixPencil, Method::kMusic}) {
    for (const bool autocorrelation : {true, false}) {
      // One estimator serves all 60 seeds of a combination, so its buffers are reused as the
      // number of paths changes from seed to seed.
      ChannelSoundingAlgorithm algorithm;
      ChannelSoundingAlgorithmPeer peer(algorithm);
      for (uint32_t seed = 1; seed <= 60; ++seed) {
        const auto raw = Procedure(seed);
        // The reset comes before the two settings, so it cannot undo them, and it separates each
        // estimate from the previous one.
        algorithm.ResetVariables();
        peer.method() = method;
        peer.use_autocorrelation() = autocorrelation;
        const double d = algorithm.EstimateDistance(raw);
        // %a writes a double exactly, so a difference in the last bit shows up in the text, where
        // rounded decimals could hide it.
        std::printf("method %d autocorrelation %d seed %u: %a confidence %a\n  paths",
                    static_cast<int>(method), autocorrelation, seed, d, algorithm.GetConfidenceLevel());
        for (const double p : peer.per_path_distances()) std::printf(" %a", p);
        std::printf("\n  flags");
        for (const double f : peer.per_path_flags()) std::printf(" %a", f);
        std::printf("\n  cir");
        for (const auto& [at, value] : peer.cir_peaks()) {
          std::printf(" %a:%a,%a", at, value.real(), value.imag());
        }
        std::printf("\n");
      }
    }
  }
  return 0;
}
