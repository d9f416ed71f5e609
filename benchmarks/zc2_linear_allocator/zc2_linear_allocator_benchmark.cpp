// Fetching a bitstream buffer through the linear allocator's free pool
// against the plain way: a new block from the pool, mapped into the device
// and unmapped again for every buffer.
#include <benchmark/benchmark.h>

#include "benchmarks/common/ratio_reporter.h"

#include "media/ondrila/core/src/zc2_allocator.h"
#include "media/ondrila/core/src/zc2_driver.h"
#include "platform/codec2/c2_component.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/codec/sim_ondrila_device.h"

namespace {

constexpr uint32_t kCapacity = 256 * 1024;

std::shared_ptr<C2BlockPool> LinearPool() {
  std::shared_ptr<C2BlockPool> pool;
  GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, nullptr, &pool);
  return pool;
}

void BM_RecycledLinearBuffer(benchmark::State& state) {
  platform::testing::TempRoot root;
  platform::sim::SimOndrilaDevice device;
  ZC2Driver driver;
  ZC2LinearAllocator allocator(LinearPool(), 0, driver.getFd());
  ZC2Buffer::LinearBufferAttr attr{kCapacity, C2MemoryUsage(5), 0};
  for (auto _ : state) {
    auto buf = allocator.fetchLinearBuffer(attr);
    uint32_t iova = uint32_t(buf->iova());
    benchmark::DoNotOptimize(iova);
    allocator.releaseBuffer(iova);
  }
}
BENCHMARK(BM_RecycledLinearBuffer);

// Reference: the plain version without a free pool.
void BM_FreshLinearBuffer(benchmark::State& state) {
  platform::testing::TempRoot root;
  platform::sim::SimOndrilaDevice device;
  ZC2Driver driver;
  auto pool = LinearPool();
  ZC2Buffer::LinearBufferAttr attr{kCapacity, C2MemoryUsage(5), 0};
  for (auto _ : state) {
    std::shared_ptr<C2LinearBlock> block;
    pool->fetchLinearBlock(kCapacity, attr.usage, &block);
    auto buf = std::make_shared<ZC2LinearBuffer>(driver.getFd(), block, attr);
    benchmark::DoNotOptimize(buf->iova());
  }
}
BENCHMARK(BM_FreshLinearBuffer);

}  // namespace

int main(int argc, char** argv) {
  return benchmarks::RunWithRatios(argc, argv, [](const benchmarks::RatioReporter& r) {
    r.PrintTimeRatio("fresh / recycled", "BM_FreshLinearBuffer", "BM_RecycledLinearBuffer", 1, "x");
  });
}
