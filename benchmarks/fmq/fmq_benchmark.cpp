// One playback burst (960 stereo 16-bit frames, 3840 bytes) through a data
// queue: write on one queue object, read on another opened from its
// descriptor. The reference moves the same bytes with two memcpy calls (in
// and out of a buffer), the least any shared-memory queue has to do.

#include <benchmark/benchmark.h>
#include <fmq/AidlMessageQueue.h>

#include <cstring>
#include <vector>

#include "benchmarks/common/ratio_reporter.h"

namespace {

constexpr size_t kBurstBytes = 3840;
using DataQueue = android::AidlMessageQueue<int8_t, android::SynchronizedReadWrite>;

void BM_FmqBurstWriteRead(benchmark::State& state) {
  DataQueue writer(kBurstBytes, true);
  DataQueue reader(writer.dupeDesc(), false);
  std::vector<int8_t> in(kBurstBytes, 1);
  std::vector<int8_t> out(kBurstBytes);
  for (auto _ : state) {
    writer.write(in.data(), in.size());
    reader.read(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBurstBytes));
}
BENCHMARK(BM_FmqBurstWriteRead);

void BM_MemcpyTwiceReference(benchmark::State& state) {
  std::vector<int8_t> in(kBurstBytes, 1);
  std::vector<int8_t> ring(kBurstBytes);
  std::vector<int8_t> out(kBurstBytes);
  for (auto _ : state) {
    std::memcpy(ring.data(), in.data(), kBurstBytes);
    benchmark::ClobberMemory();
    std::memcpy(out.data(), ring.data(), kBurstBytes);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBurstBytes));
}
BENCHMARK(BM_MemcpyTwiceReference);

}  // namespace

// Prints the usual table, then the queue's time as a multiple of memcpy's.
int main(int argc, char** argv) {
  return benchmarks::RunWithRatios(argc, argv, [](const benchmarks::RatioReporter& r) {
    r.PrintTimeRatio("fmq / memcpy", "BM_FmqBurstWriteRead", "BM_MemcpyTwiceReference");
  });
}
