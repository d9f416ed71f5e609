// HCI command round trip (Read Local Version -> Command Complete) through the
// router, the UART H4 transport and the simulated controller on a pty, against
// the same exchange written and read directly on the pty. Prints median and
// p99 of both and the ratio of the medians, and for both the process's CPU
// time and context switches per round trip (the simulated controller runs in
// the process, on both sides alike).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/chip/testing/fake_chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace {

using namespace bluetooth_hal;
namespace sim = platform::sim;

// The sample count of each benchmark. The trips run inside a single benchmark iteration, so each
// one can be timed by itself and sorted for the percentiles.
constexpr int kRoundTrips = 2000;

struct Summary {
  double median_us = 0;
  double p99_us = 0;
  double cpu_us = 0;             // process CPU per round trip
  double context_switches = 0;   // per round trip, voluntary and not
};
// Each benchmark fills its own summary at its end and main() reads both after the run. A benchmark
// that was filtered out leaves zeros here.
Summary g_router, g_raw;

// The process's CPU time (us) and context switches so far.
struct Usage {
  double cpu_us;
  double switches;
};
// RUSAGE_SELF covers all threads of the process, so work done on router or controller threads is
// included. The values are totals since the process started and mean something only as a
// difference of two calls.
Usage ProcessUsage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Folds seconds and microseconds into one number: 1 s and 250000 us give 1250000.
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
  return {us(u.ru_utime) + us(u.ru_stime), static_cast<double>(u.ru_nvcsw + u.ru_nivcsw)};
}

// Takes the samples by value because sorting reorders them. The vector must not be empty, since
// its elements are indexed and its size is the divisor.
Summary Summarise(std::vector<double> samples, const Usage& before, const Usage& after) {
  std::sort(samples.begin(), samples.end());
  const double n = static_cast<double>(samples.size());
  // With 2000 sorted samples the median is element 1000, the upper of the two middle ones, and p99
  // is element 2000 * 99 / 100 = 1980.
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100],
          (after.cpu_us - before.cpu_us) / n, (after.switches - before.switches) / n};
}

void Report(benchmark::State& state, const Summary& s) {
  state.counters["median_us"] = s.median_us;
  state.counters["p99_us"] = s.p99_us;
  state.counters["cpu_us"] = s.cpu_us;
  state.counters["ctx_switches"] = s.context_switches;
}

// Turns the router's command callbacks into something the benchmark thread can block on. It counts
// completions instead of setting a flag, so one that arrives before WaitFor() is called is not
// lost.
class CompletionWaiter : public hci::HciRouterCallback {
 public:
  void OnCommandCallback(const hci::HalPacket&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++completions_;
    cv_.notify_all();
  }
  void OnPacketCallback(const hci::HalPacket&) override {}
  void OnHalStateChanged(HalState, HalState) override {}
  // Returns at once if the count has already been reached, and otherwise sleeps until a callback
  // raises it. There is no timeout, so a completion that never comes blocks the caller for good.
  void WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return completions_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_ and never reset, so callers pass a running total, not the number of new
  // completions.
  int completions_ = 0;
};

// The simulated controller is declared before the router starts and is destroyed only after
// Cleanup() at the end, so the router has its peer for the whole run. Configuration and
// provisioner factory are set before Initialize().
void BM_RouterRoundTrip(benchmark::State& state) {
  platform::testing::TempRoot root;
  sim::SimKernelNodes nodes;
  sim::SimBtController controller;
  config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"low_power_mode_enabled": false, "transport_type_priority": [1]})");
  chip::AsyncChipProvisioner::SetProvisionerFactory(
      [] { return hci::MakeRouterClient<chip::testing::FakeChipProvisioner>(); });
  auto stack = std::make_shared<CompletionWaiter>();
  hci::HciRouter& router = hci::HciRouter::GetRouter();
  router.Initialize(stack);
  while (router.GetHalState() != HalState::kRunning) usleep(1000);

  const hci::HalPacket command(sim::ReadLocalVersion());
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  int sent = 0;
  const Usage before = ProcessUsage();
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = std::chrono::steady_clock::now();
      router.Send(command);
      // The first trip waits for a total of 1, the second for 2, and so on, which keeps one
      // command in flight at a time. The pairing holds only while the callback fires once per
      // command sent here.
      stack->WaitFor(++sent);
      samples.push_back(std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    }
  }
  // Read before Cleanup() so that teardown is not charged to the round trips.
  const Usage after = ProcessUsage();
  router.Cleanup();
  g_router = Summarise(samples, before, after);
  Report(state, g_router);
}
// One iteration already holds all the trips; without the fixed count the library would choose its
// own and repeat the whole loop.
BENCHMARK(BM_RouterRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RawPtyRoundTrip(benchmark::State& state) {
  platform::testing::TempRoot root;
  sim::SimBtController controller;
  const int fd = platform::OpenPath("/dev/ttySAC16", O_RDWR | O_NOCTTY);
  termios attributes{};
  tcgetattr(fd, &attributes);
  // Raw mode is needed for binary packets: a terminal in its usual mode may hold input back until
  // a newline, echo it and translate bytes such as carriage return.
  cfmakeraw(&attributes);
  tcsetattr(fd, TCSANOW, &attributes);
  const sim::Packet command = sim::ReadLocalVersion();
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  uint8_t reply[64];
  const Usage before = ProcessUsage();
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) break;
      size_t got = 0;
      // A read may return only part of the event, say 7 bytes and then 8, so the pieces are
      // gathered. The 15 bytes are 1 for the H4 type, 2 of event header, 4 for packet count,
      // opcode and status, and 8 of version data.
      while (got < 15) {  // Command Complete of Read Local Version
        const ssize_t count = read(fd, reply + got, sizeof(reply) - got);
        if (count <= 0) break;
        got += static_cast<size_t>(count);
      }
      samples.push_back(std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::now() - start)
                            .count());
    }
  }
  const Usage after = ProcessUsage();
  close(fd);
  g_raw = Summarise(samples, before, after);
  Report(state, g_raw);
}
BENCHMARK(BM_RawPtyRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Drops messages below warning level, which would otherwise mix with the results and add logging
  // work to the timed path.
  android::base::SetMinimumLogSeverity(android::base::WARNING);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Zero means the raw benchmark did not run; the test also protects the division by its median.
  if (g_raw.median_us > 0) {
    printf("router round trip: median %.1f us, p99 %.1f us; raw pty: median %.1f us, p99 %.1f us;"
           " router/raw median = %.2f\n",
           g_router.median_us, g_router.p99_us, g_raw.median_us, g_raw.p99_us,
           g_router.median_us / g_raw.median_us);
    printf("per round trip: router %.1f us CPU, %.1f context switches; raw pty %.1f us CPU, %.1f"
           " context switches\n",
           g_router.cpu_us, g_router.context_switches, g_raw.cpu_us, g_raw.context_switches);
  }
  return 0;
}
