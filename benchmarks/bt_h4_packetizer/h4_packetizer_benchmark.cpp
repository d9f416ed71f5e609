// H4 packetizer throughput on a stream of mixed ACL data and events, against a
// plain memcpy of the same bytes in the same run. Prints MB/s of both and the
// ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "benchmarks/common/allocation_counter.h"
#include "benchmarks/common/ratio_reporter.h"
#include "bluetooth_hal/transport/hci_packetizer.h"

namespace {

using bluetooth_hal::hci::HalPacket;
using bluetooth_hal::transport::HciPacketizer;

// About 4 MiB of H4: ACL packets of 27..1021 bytes and 7..64-byte events.
const std::vector<uint8_t>& Stream() {
  // Built on the first call and then shared, so both benchmarks read the same bytes and neither
  // builds them inside its timed loop.
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> bytes;
    std::mt19937 random(42);
    // The size is tested before each append, so the last packet is always whole. The stream may
    // pass 4 MiB by part of a packet, and a packetizer kept across iterations starts each pass on
    // a packet boundary.
    while (bytes.size() < (4u << 20)) {
      if (random() % 3 == 0) {
        const uint8_t length = 4 + random() % 60;
        bytes.insert(bytes.end(), {0x04, 0x13, length});
        bytes.insert(bytes.end(), length, 0x01);
      } else {
        const uint16_t length = 27 + random() % 995;
        // The length goes low byte first: 1021 (0x3FD) is stored as 0xFD, 0x03.
        bytes.insert(bytes.end(), {0x02, 0x01, 0x20, static_cast<uint8_t>(length),
                                   static_cast<uint8_t>(length >> 8)});
        bytes.insert(bytes.end(), length, 0x5a);
      }
    }
    return bytes;
  }();
  return stream;
}

constexpr size_t kReadSize = 4096;  // a typical UART read

void BM_Packetizer(benchmark::State& state) {
  const auto& stream = Stream();
  size_t packets = 0;
  HciPacketizer packetizer([&](const HalPacket& packet) {
    benchmark::DoNotOptimize(packet.data());
    ++packets;
  });
  // Declared after the stream and the packetizer are set up, to leave their construction out of
  // the count.
  benchmarks::ScopedAllocationCount allocations;
  for (auto _ : state) {
    for (size_t offset = 0; offset < stream.size(); offset += kReadSize) {
      // Reads ignore packet boundaries, so a packet can straddle two of them. The inner loop drops
      // as many bytes as ProcessData returns and calls again until the read is used up; it relies
      // on a nonzero return to finish.
      std::span<const uint8_t> data(stream.data() + offset,
                                    std::min(kReadSize, stream.size() - offset));
      while (!data.empty()) data = data.subspan(packetizer.ProcessData(data));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  // The callback counts over all iterations, so dividing gives packets per pass.
  state.counters["packets"] = static_cast<double>(packets) / state.iterations();
  state.counters["allocs_per_packet"] =
      static_cast<double>(allocations.Count().process) / std::max<double>(1, packets);
}
BENCHMARK(BM_Packetizer)->Unit(benchmark::kMillisecond);

void BM_MemcpyReference(benchmark::State& state) {
  const auto& stream = Stream();
  std::vector<uint8_t> out(stream.size());
  for (auto _ : state) {
    // Copies in the same read-sized pieces as the packetizer loop, to keep the two rates
    // comparable.
    for (size_t offset = 0; offset < stream.size(); offset += kReadSize) {
      std::memcpy(out.data() + offset, stream.data() + offset,
                  std::min(kReadSize, stream.size() - offset));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);

}  // namespace

// Prints the ratio of the two rates after the normal report.
int main(int argc, char** argv) {
  return benchmarks::RunWithRatios(argc, argv, [](const benchmarks::RatioReporter& r) {
    // A missing rate becomes 0, which the check below turns into no output instead of a division
    // by zero.
    const double packetizer = r.Rate("BM_Packetizer").value_or(0);
    const double memcpy = r.Rate("BM_MemcpyReference").value_or(0);
    if (packetizer > 0 && memcpy > 0) {
      printf("packetizer %.0f MB/s, memcpy %.0f MB/s, packetizer/memcpy = %.3f\n",
             packetizer / 1e6, memcpy / 1e6, packetizer / memcpy);
    }
  });
}
