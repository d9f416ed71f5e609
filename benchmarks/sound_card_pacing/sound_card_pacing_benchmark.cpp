// One playback stream on a simulated PCM in real-time pacing: a writer hands
// the device one 10 ms period per call, as a PCM driver's burst loop does,
// for SECONDS seconds (60 by default, from the environment variable
// PACING_SECONDS). Each call's return time is compared with the absolute
// schedule start + n periods; a return more than one period behind it is
// late. The reference, run at the same time on another thread, is the
// plain clock_nanosleep(TIMER_ABSTIME) loop on the same schedule: the
// machine's own wake-up jitter.
//
//   build/benchmarks/sound_card_pacing/sound_card_pacing_benchmark
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 480;
constexpr int64_t kPeriodNs = 10'000'000;
constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="1" direction="playback" formats="S16_LE"/>
</sound_card>)";

int64_t Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Figures {
  double p50_us = 0, p999_us = 0, max_us = 0;  // |cycle - period|
  int late = 0;
  size_t cycles = 0;
};

// Jitter of the cycles between successive times, and the times more than
// one period behind `start + n * period`.
Figures Measure(const std::vector<int64_t>& times, int64_t start) {
  Figures f;
  std::vector<double> jitter;
  for (size_t n = 1; n < times.size(); ++n) {
    jitter.push_back(std::abs(static_cast<double>(times[n] - times[n - 1] - kPeriodNs)) / 1e3);
    if (times[n] - (start + static_cast<int64_t>(n) * kPeriodNs) > kPeriodNs) ++f.late;
  }
  if (jitter.empty()) return f;
  std::sort(jitter.begin(), jitter.end());
  f.cycles = jitter.size();
  f.p50_us = jitter[jitter.size() / 2];
  f.p999_us = jitter[std::min(jitter.size() - 1, jitter.size() * 999 / 1000)];
  f.max_us = jitter.back();
  return f;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-34s cycles %6zu  jitter p50 %7.1f us  p99.9 %8.1f us  max %8.1f us  late %d\n",
              name, f.cycles, f.p50_us, f.p999_us, f.max_us, f.late);
}

void BM_RealTimePacing(benchmark::State& state) {
  const char* env = std::getenv("PACING_SECONDS");
  const int seconds = env != nullptr ? std::max(1, std::atoi(env)) : 60;
  const size_t cycles = static_cast<size_t>(seconds) * 100;
  for (auto _ : state) {
    platform::testing::TempRoot root;
    auto card = platform::sim::SoundCards::Install(kCard);
    if (card == nullptr) {
      state.SkipWithError("no simulated card");
      return;
    }
    platform::sim::PcmDevice& device = card->Pcm(1, true);
    device.SetPacing(platform::sim::Pacing::kRealTime);
    platform::sim::PcmDevice::OpenConfig config;
    config.rate = kRate;
    config.period_size = kPeriod;
    config.period_count = 4;
    if (device.Open(config) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    // The reference sleeps on the same kind of schedule meanwhile.
    std::vector<int64_t> sleeper;
    sleeper.reserve(cycles + 1);
    std::thread reference([&] {
      const int64_t start = Now();
      for (size_t n = 0; n <= cycles; ++n) {
        const int64_t due = start + static_cast<int64_t>(n) * kPeriodNs;
        const timespec ts{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        sleeper.push_back(Now());
      }
    });
    std::vector<uint8_t> period(kPeriod * 4);
    // Fill the buffer; from then on each call waits for one period of room.
    for (int i = 0; i < 4; ++i) device.Write(period.data(), kPeriod);
    std::vector<int64_t> writer;
    writer.reserve(cycles + 1);
    for (size_t n = 0; n <= cycles; ++n) {
      if (device.Write(period.data(), kPeriod) != static_cast<int>(kPeriod)) {
        state.SkipWithError("write failed");
        break;
      }
      writer.push_back(Now());
      if (n % 1000 == 0) device.ClearRecorded();
    }
    reference.join();
    device.Close();
    platform::sim::SoundCards::Reset();
    const Figures ours = Measure(writer, writer.front());
    const Figures ref = Measure(sleeper, sleeper.front());
    Print("simulated PCM, write per period", ours);
    Print("clock_nanosleep(TIMER_ABSTIME)", ref);
    std::printf("p99.9 jitter ratio (PCM / nanosleep): %.2f; goal: 0 late, p99.9 <= 1000 us\n",
                ref.p999_us > 0 ? ours.p999_us / ref.p999_us : 0.0);
    state.counters["p999_jitter_us"] = ours.p999_us;
    state.counters["late"] = ours.late;
    state.counters["ref_p999_jitter_us"] = ref.p999_us;
  }
}
BENCHMARK(BM_RealTimePacing)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
