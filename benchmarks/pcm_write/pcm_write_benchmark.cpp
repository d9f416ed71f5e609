// One playback burst (960 stereo 16-bit frames at 48 kHz, 3840 bytes)
// through the PCM driver's write path with a three-stage processor chain
// (gain with a non-unity gain, dual mono, downmix) onto a simulated PCM
// device, and through the chain alone; the reference is a plain memcpy of
// the same bytes. Allocations inside the timed bursts are counted and
// reported per burst (expected: 0).
#include <android-base/logging.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/stream/processor/downmix_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/dual_mono_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/processor/gain_pcm_processor.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "benchmarks/common/allocation_counter.h"
#include "benchmarks/common/ratio_reporter.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::AlsaPcmDeviceConfig;
using vendor::zorbel::quenlith::audio::hal::audio::DownmixPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::DualMonoPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::GainPcmProcessor;
using vendor::zorbel::quenlith::audio::hal::audio::PcmProcessorChain;
using vendor::zorbel::quenlith::audio::hal::audio::PcmType;
using vendor::zorbel::quenlith::audio::hal::audio::TinyalsaPcmDriverOperations;

constexpr int kFrames = 960;
constexpr int kBurstBytes = kFrames * 4;
constexpr AlsaPcmDeviceConfig kConfig{true, 1, 2, 48000, kFrames, 4, PcmType::INT_16_BIT};
constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="1" direction="playback" formats="S16_LE"/>
</sound_card>)";

std::vector<uint8_t> Burst() {
  std::vector<uint8_t> burst(kBurstBytes);
  for (int i = 0; i < kBurstBytes / 2; ++i) {
    int16_t sample = static_cast<int16_t>((i * 97) % 20000 - 10000);
    memcpy(burst.data() + 2 * i, &sample, 2);
  }
  return burst;
}

template <typename Chain>
void AddChain(Chain& chain) {
  auto gain = std::make_unique<GainPcmProcessor>();
  gain->SetVolume({0.9f});
  auto dual = std::make_unique<DualMonoPcmProcessor>();
  dual->Enable(true);
  chain.AddPcmProcessor(std::move(gain));
  chain.AddPcmProcessor(std::move(dual));
  chain.AddPcmProcessor(std::make_unique<DownmixPcmProcessor>());
}

void BM_PcmWriteWithChain(benchmark::State& state) {
  platform::testing::TempRoot root;
  auto card = platform::sim::SoundCards::Install(kCard);
  if (card == nullptr) {
    state.SkipWithError("no simulated card");
    return;
  }
  platform::sim::PcmDevice& device = card->Pcm(1, true);
  TinyalsaPcmDriverOperations driver(0, kConfig);
  AddChain(driver);
  if (!driver.Start()) {
    state.SkipWithError("start failed");
    return;
  }
  std::vector<uint8_t> source = Burst();
  std::vector<uint8_t> burst = source;
  // The simulated device keeps no record: only the driver's side is timed.
  device.SetRecording(false);
  for (int i = 0; i < 100; ++i) driver.Write(burst.data(), kBurstBytes);
  long long bursts = 0;
  benchmarks::ScopedAllocationCount allocations;
  for (auto _ : state) {
    if (driver.Write(burst.data(), kBurstBytes) != kBurstBytes) {
      state.SkipWithError("write failed");
      break;
    }
    ++bursts;
  }
  state.counters["allocs_per_burst"] =
      static_cast<double>(allocations.Count().process) / std::max<long long>(bursts, 1);
  state.SetBytesProcessed(state.iterations() * kBurstBytes);
  driver.Stop();
  platform::sim::SoundCards::Reset();
}
BENCHMARK(BM_PcmWriteWithChain);

// The chain alone, as the driver runs it on each burst.
class ChainOnly {
 public:
  void AddPcmProcessor(std::unique_ptr<vendor::zorbel::quenlith::audio::hal::audio::PcmProcessor> p) {
    chain_.Add(std::move(p));
    chain_.SetUp(kConfig);
  }
  PcmProcessorChain chain_;
};

void BM_ProcessorChainOnly(benchmark::State& state) {
  ChainOnly chain;
  AddChain(chain);
  std::vector<uint8_t> burst = Burst();
  benchmarks::ScopedAllocationCount allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chain.chain_.Process(burst.data(), kFrames));
    benchmark::ClobberMemory();
  }
  state.counters["allocs_per_burst"] =
      static_cast<double>(allocations.Count().process) / std::max<int64_t>(state.iterations(), 1);
  state.SetBytesProcessed(state.iterations() * kBurstBytes);
}
BENCHMARK(BM_ProcessorChainOnly);

void BM_MemcpyReference(benchmark::State& state) {
  std::vector<uint8_t> in = Burst();
  std::vector<uint8_t> out(kBurstBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kBurstBytes);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBurstBytes);
}
BENCHMARK(BM_MemcpyReference);

}  // namespace

// Prints the usual table, then each path's time per burst as a multiple of
// memcpy's.
int main(int argc, char** argv) {
  android::base::SetMinimumLogSeverity(android::base::WARNING);
  return benchmarks::RunWithRatios(argc, argv, [](const benchmarks::RatioReporter& r) {
    for (const char* name : {"BM_PcmWriteWithChain", "BM_ProcessorChainOnly"}) {
      r.PrintTimeRatio(std::string(name) + " / memcpy", name, "BM_MemcpyReference");
    }
  });
}
