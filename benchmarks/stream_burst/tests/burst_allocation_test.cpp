// Steady-state bursts of a synchronous stream allocate nothing, in either
// direction: neither on the command worker's thread nor on the client's side
// of the queues. (Other threads of the stream, such as the periodic worker,
// are not on the burst path and are not checked.)
#include <android-base/logging.h>
#include <gtest/gtest.h>

#include "benchmarks/common/allocation_counter.h"
#include "benchmarks/stream_burst/burst_stream.h"

namespace stream_burst {
namespace {

using benchmarks::AllocationCount;
using benchmarks::ScopedAllocationCount;

constexpr int kWarmUpBursts = 64;
constexpr int kCountedBursts = 512;

TEST(BurstAllocationTest, SteadyBurstsAllocateNothing) {
  const struct {
    const char* name;
    BurstStream::Direction direction;
  } kCases[] = {
      {"playback", BurstStream::Direction::kPlayback},
      {"capture", BurstStream::Direction::kCapture},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BurstStream stream(c.direction);
    ASSERT_TRUE(stream.Open());
    ASSERT_TRUE(stream.StartStreaming());
    for (int i = 0; i < kWarmUpBursts; ++i) {
      ASSERT_TRUE(stream.Burst());
      stream.ClearRecorded();
    }
    // The service logs at INFO and above; verbose lines format their text.
    android::base::ScopedLogSeverity severity(android::base::INFO);
    int bursts = 0;
    AllocationCount count;
    {
      ScopedAllocationCount counter;
      for (; bursts < kCountedBursts; ++bursts) {
        if (!stream.Burst()) break;
        stream.ClearRecorded();
      }
      count = counter.Count();
    }
    ASSERT_EQ(bursts, kCountedBursts);
    EXPECT_EQ(count.command_worker, 0) << "allocations on the command worker in " << bursts
                                       << " bursts";
    EXPECT_EQ(count.counting_thread, 0) << "allocations on the client in " << bursts << " bursts";
  }
}

}  // namespace
}  // namespace stream_burst
