// Bursts of a PCM stream assembled as the module does (queues, command
// worker, output or input stream over the tinyalsa PCM driver on an unpaced
// simulated card), driven by a client over the stream's queues:
//
// - round trip of one burst (client data write to reply read), median and
//   p99, against the same exchange with an echo thread over a bare set of
//   queues (no stream);
// - CPU time per second of playback (process, command worker thread, client
//   thread), median and p99 over repetitions, against a memcpy of the same
//   bytes;
// - heap allocations per burst in the steady state (expected: 0).
//
// The last lines print the summaries and the ratios to the references.
#include <android-base/logging.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/hal/aidl/services/core/stream/queues.h"
#include "benchmarks/common/ratio_reporter.h"
#include "benchmarks/common/allocation_counter.h"
#include "benchmarks/stream_burst/burst_stream.h"

namespace stream_burst {
namespace {

using benchmarks::AllocationCount;
using benchmarks::ScopedAllocationCount;

using Queues = vendor::zorbel::quenlith::audio::hal::services::core::Queues;
using Tag = Command::Tag;

constexpr int kWarmUpBursts = 200;
// Serves both as the fixed iteration count and as the reserved sample capacity; the two must agree
// for the sample vector not to grow while allocations are counted.
constexpr int kRoundTrips = 20000;
constexpr int kCpuRepetitions = 200;
constexpr int kBurstsPerSecond = kRate / kPeriodFrames;  // 50 bursts of 20 ms
constexpr int64_t kTimeoutNs = 5'000'000'000;

// The unit is that of the samples: microseconds for round trips, milliseconds for CPU time.
struct Percentiles {
  double median = 0;
  double p99 = 0;
};

// Takes a copy, so sorting leaves the caller's samples in order. The values are picked by index
// without interpolation: 20000 samples give indices 10000 and 19800, and 200 give 100 and 198. No
// samples give zeros, which PrintSummary() keeps out of its divisions.
Percentiles Summarise(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

struct RoundTripResult {
  Percentiles us;
  int64_t bursts = 0;
  AllocationCount allocations;
};
// Results outlive their benchmarks here for PrintSummary(). They are set only when a benchmark
// runs to its end, so one that was filtered out or failed stays empty.
std::optional<RoundTripResult> g_playback, g_capture;
std::optional<Percentiles> g_echo;

struct CpuResult {
  // The process figure covers all threads, including the periodic worker, so it need not equal the
  // sum of the other two.
  Percentiles process_ms, worker_ms, client_ms;  // per second of audio
};
std::optional<CpuResult> g_cpu;
std::optional<Percentiles> g_memcpy_ms;

double Micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

template <typename RoundTrip, typename Between>
bool WarmUp(RoundTrip round_trip, Between between) {
  // Runs the same steps as the measured loops, so that first-use costs such as growing buffers
  // fall before the measurement.
  for (int i = 0; i < kWarmUpBursts; ++i) {
    if (!round_trip()) return false;
    between();
  }
  return true;
}

// Times one `round_trip` per iteration; `between` runs outside the timed
// part. Each iteration's time is the round trip's.
template <typename RoundTrip, typename Between>
bool TimeRoundTrips(benchmark::State& state, std::vector<double>& samples, RoundTrip round_trip,
                    Between between) {
  // After a false return the caller must call SkipWithError(), because the library does not accept
  // a benchmark that leaves this loop early without it.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = round_trip();
    // The clock is read before the result is checked, so that nothing but the round trip is in the
    // interval.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) return false;
    // The library wants seconds while the samples are in microseconds: a trip of 12 us is passed
    // on as 0.000012 and stored as 12.
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    samples.push_back(Micros(elapsed));
    between();
  }
  return true;
}

void BM_StreamBurstRoundTrip(benchmark::State& state, BurstStream::Direction direction) {
  const bool playback = direction == BurstStream::Direction::kPlayback;
  BurstStream stream(direction);
  if (!stream.Open() || !stream.StartStreaming()) {
    state.SkipWithError("stream did not start");
    return;
  }
  const auto round_trip = [&] { return stream.Burst(); };
  const auto between = [&] { stream.ClearRecorded(); };
  std::vector<double> samples;
  // Reserved ahead of the counter below, or the growing vector would show up as allocations of the
  // client.
  samples.reserve(kRoundTrips);
  AllocationCount allocations;
  bool ok = WarmUp(round_trip, between);
  if (ok) {
    // Counting starts only after the warm-up and is read before the scope closes. It spans the
    // whole loop, so allocations made by the `between` step count as well, although its time does
    // not.
    ScopedAllocationCount counter;
    ok = TimeRoundTrips(state, samples, round_trip, between);
    allocations = counter.Count();
  }
  if (!ok) {
    state.SkipWithError("burst failed");
    return;
  }
  RoundTripResult result;
  result.us = Summarise(samples);
  result.bursts = static_cast<int64_t>(samples.size());
  result.allocations = allocations;
  state.counters["median_us"] = result.us.median;
  state.counters["p99_us"] = result.us.p99;
  // The divisor cannot be zero here, since a successful run has taken kRoundTrips samples. Ten
  // allocations in 20000 bursts would show as 0.0005.
  state.counters["allocs_per_burst"] =
      static_cast<double>(allocations.process) / static_cast<double>(result.bursts);
  state.counters["cw_allocs_per_burst"] =
      static_cast<double>(allocations.command_worker) / static_cast<double>(result.bursts);
  state.SetBytesProcessed(state.iterations() * kBurstBytes);
  (playback ? g_playback : g_capture) = result;
}
// The fixed count keeps the library from choosing its own number of iterations, and manual time
// makes it report the intervals passed to SetIterationTime().
BENCHMARK_CAPTURE(BM_StreamBurstRoundTrip, playback, BurstStream::Direction::kPlayback)
    ->Iterations(kRoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StreamBurstRoundTrip, capture, BurstStream::Direction::kCapture)
    ->Iterations(kRoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The least a burst exchange costs: the same three queues and the same
// client, with a thread that takes the data and answers at once.
class EchoQueues {
 public:
  // The first three queues create the shared memory, and true gives them the event flag that
  // blocking calls need. The client ends open the same memory from duplicated descriptors, with
  // false so that the positions are kept.
  EchoQueues()
      : command_(1, true),
        reply_(1, true),
        data_(kBurstBytes, true),
        client_command_(command_.dupeDesc(), false),
        client_reply_(reply_.dupeDesc(), false),
        client_data_(data_.dupeDesc(), false),
        client_buffer_(kBurstBytes, 1),
        echo_buffer_(kBurstBytes),
        burst_(Command::make<Tag::burst>(kBurstBytes)),
        thread_([this] { Run(); }) {}
  ~EchoQueues() {
    // Any command other than a burst ends Run(). It must be sent before the join, because the
    // thread waits for commands without a time-out.
    const Command exit = Command::make<Tag::halReservedExit>(0);
    client_command_.writeBlocking(&exit, 1, kTimeoutNs);
    thread_.join();
  }

  bool RoundTrip() {
    // The data goes first because Run() only looks at what is already in the queue when the
    // command arrives.
    if (!client_data_.write(client_buffer_.data(), client_buffer_.size())) return false;
    Reply reply;
    return client_command_.writeBlocking(&burst_, 1, kTimeoutNs) &&
           client_reply_.readBlocking(&reply, 1, kTimeoutNs) && reply.fmqByteCount == kBurstBytes;
  }

 private:
  void Run() {
    while (true) {
      Command command;
      if (!command_.readBlocking(&command, 1) || command.getTag() != Tag::burst) return;
      // At most kBurstBytes, the capacity of the queue, so it fits echo_buffer_. With a whole
      // burst written ahead of the command this is 3840, and the read that follows has nothing to
      // wait for.
      const size_t available = data_.availableToRead();
      if (available > 0 && !data_.readBlocking(echo_buffer_.data(), available)) return;
      Reply reply;
      reply.fmqByteCount = static_cast<int32_t>(available);
      reply.state = StreamState::ACTIVE;
      if (!reply_.writeBlocking(&reply, 1)) return;
    }
  }

  Queues::CommandMQ command_;
  Queues::ReplyMQ reply_;
  Queues::DataMQ data_;
  Queues::CommandMQ client_command_;
  Queues::ReplyMQ client_reply_;
  Queues::DataMQ client_data_;
  std::vector<int8_t> client_buffer_;
  std::vector<int8_t> echo_buffer_;
  const Command burst_;
  // Must stay the last member: the thread starts in the constructor and uses the queues and
  // echo_buffer_ at once.
  std::thread thread_;
};

void BM_EchoQueuesRoundTrip(benchmark::State& state) {
  EchoQueues echo;
  const auto round_trip = [&] { return echo.RoundTrip(); };
  std::vector<double> samples;
  samples.reserve(kRoundTrips);
  // There is nothing to clear between echo exchanges, so both steps get an empty `between`.
  if (!WarmUp(round_trip, [] {}) || !TimeRoundTrips(state, samples, round_trip, [] {})) {
    state.SkipWithError("echo failed");
    return;
  }
  g_echo = Summarise(samples);
  state.counters["median_us"] = g_echo->median;
  state.counters["p99_us"] = g_echo->p99;
  state.SetBytesProcessed(state.iterations() * kBurstBytes);
}
BENCHMARK(BM_EchoQueuesRoundTrip)
    ->Iterations(kRoundTrips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int64_t CpuNs(clockid_t clock) {
  timespec ts{};
  // A failure gives -1, which no valid reading can be. One second and 500 ns come out as
  // 1000000500.
  if (clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// CPU clock of another thread of this process, by its kernel thread id
// (the encoding pthread_getcpuclockid uses: per-thread, scheduler clock).
clockid_t ThreadCpuClock(pid_t tid) { return static_cast<clockid_t>((~tid) << 3) | 6; }

// The first thread of this process whose name starts with `prefix`.
std::optional<pid_t> FindThread(const char* prefix) {
  // The directory has one entry per thread of the process, named by its kernel thread id.
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return std::nullopt;
  std::optional<pid_t> found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    // A thread that ended after it was listed has no readable name and is passed over. Searching
    // backwards from position 0 can match only at the start of the name.
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) {
      found = static_cast<pid_t>(std::stol(entry->d_name));
      // Leaves the loop instead of returning, so that the directory is closed on this path too.
      break;
    }
  }
  closedir(dir);
  return found;
}

// One second of playback per repetition, as fast as the unpaced card takes
// it. Samples are CPU milliseconds per second of audio.
void BM_PlaybackCpuPerSecond(benchmark::State& state) {
  BurstStream stream(BurstStream::Direction::kPlayback);
  if (!stream.Open() || !stream.StartStreaming()) {
    state.SkipWithError("stream did not start");
    return;
  }
  // The worker exists only once Open() has started it, so the search has to come after that.
  const std::optional<pid_t> worker = FindThread("cw-");
  if (!worker) {
    state.SkipWithError("no command worker thread");
    return;
  }
  // For thread id 1234 the complement is -1235, the shift gives -9880 and the low bits make it
  // -9874.
  const clockid_t worker_clock = ThreadCpuClock(*worker);
  // The clock is tried once here because the loop below does not check its readings: two failed
  // ones would subtract to a plausible zero.
  if (CpuNs(worker_clock) < 0) {
    state.SkipWithError("no CPU clock for the command worker thread");
    return;
  }
  std::vector<double> process, cw, client;
  process.reserve(kCpuRepetitions);
  cw.reserve(kCpuRepetitions);
  client.reserve(kCpuRepetitions);
  if (!WarmUp([&] { return stream.Burst(); }, [&] { stream.ClearRecorded(); })) {
    state.SkipWithError("burst failed");
    return;
  }
  for (auto _ : state) {
    // All three clocks are read around the same 50 bursts. CLOCK_THREAD_CPUTIME_ID refers to the
    // calling thread, which is the client.
    const int64_t process_start = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t worker_start = CpuNs(worker_clock);
    const int64_t client_start = CpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kBurstsPerSecond; ++i) {
      if (!stream.Burst()) {
        state.SkipWithError("burst failed");
        return;
      }
      // Unlike in the round trip benchmark, clearing the record lies inside the measured interval,
      // so its cost is part of the client and process figures.
      stream.ClearRecorded();
    }
    // Nanoseconds to milliseconds: a difference of 12500000 becomes 12.5.
    process.push_back((CpuNs(CLOCK_PROCESS_CPUTIME_ID) - process_start) / 1e6);
    cw.push_back((CpuNs(worker_clock) - worker_start) / 1e6);
    client.push_back((CpuNs(CLOCK_THREAD_CPUTIME_ID) - client_start) / 1e6);
  }
  g_cpu = CpuResult{Summarise(process), Summarise(cw), Summarise(client)};
  state.counters["process_ms_per_s"] = g_cpu->process_ms.median;
  state.counters["cw_ms_per_s"] = g_cpu->worker_ms.median;
  state.counters["client_ms_per_s"] = g_cpu->client_ms.median;
  // With 200 repetitions of 50 bursts of 3840 bytes this is 38400000 bytes.
  state.SetBytesProcessed(state.iterations() * kBurstsPerSecond * kBurstBytes);
}
BENCHMARK(BM_PlaybackCpuPerSecond)->Iterations(kCpuRepetitions)->Unit(benchmark::kMillisecond);

// Reference: one second of audio copied burst by burst.
void BM_MemcpyCpuPerSecond(benchmark::State& state) {
  // Filling both buffers up front touches their memory before the first timed copy.
  std::vector<int8_t> in(kBurstBytes, 1);
  std::vector<int8_t> out(kBurstBytes);
  std::vector<double> samples;
  samples.reserve(kCpuRepetitions);
  for (auto _ : state) {
    // The copying happens on this thread alone, so its own clock covers all of the work.
    const int64_t start = CpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kBurstsPerSecond; ++i) {
      std::memcpy(out.data(), in.data(), kBurstBytes);
      // These two calls make the compiler treat the output as used and memory as changed; without
      // them it could drop or merge the identical copies.
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    samples.push_back((CpuNs(CLOCK_THREAD_CPUTIME_ID) - start) / 1e6);
  }
  g_memcpy_ms = Summarise(samples);
  state.counters["ms_per_s"] = g_memcpy_ms->median;
  state.SetBytesProcessed(state.iterations() * kBurstsPerSecond * kBurstBytes);
}
BENCHMARK(BM_MemcpyCpuPerSecond)->Iterations(kCpuRepetitions)->Unit(benchmark::kMillisecond);

void PrintSummary() {
  // Each comparison is printed only if both of its benchmarks finished, and a median of zero is
  // left out because it is the divisor.
  if (g_playback && g_echo && g_echo->median > 0) {
    std::printf(
        "burst round trip (playback): median %.1f us, p99 %.1f us; echo queues: median %.1f us, "
        "p99 %.1f us; stream / echo median = %.2f\n",
        g_playback->us.median, g_playback->us.p99, g_echo->median, g_echo->p99,
        g_playback->us.median / g_echo->median);
  }
  if (g_capture) {
    std::printf("burst round trip (capture): median %.1f us, p99 %.1f us\n", g_capture->us.median,
                g_capture->us.p99);
  }
  // The CPU time of the whole process is set against the copy, so the ratio includes the client's
  // share and the other threads.
  if (g_cpu && g_memcpy_ms && g_memcpy_ms->median > 0) {
    std::printf(
        "CPU per second of playback: process median %.3f ms, p99 %.3f ms (command worker %.3f / "
        "%.3f, client %.3f / %.3f); memcpy median %.4f ms, p99 %.4f ms; process / memcpy median "
        "= %.0f\n",
        g_cpu->process_ms.median, g_cpu->process_ms.p99, g_cpu->worker_ms.median,
        g_cpu->worker_ms.p99, g_cpu->client_ms.median, g_cpu->client_ms.p99, g_memcpy_ms->median,
        g_memcpy_ms->p99, g_cpu->process_ms.median / g_memcpy_ms->median);
  }
  // The pairs hold pointers to the optionals, so the result is read through two dereferences,
  // first the pointer and then the optional.
  for (const auto& [name, result] : {std::pair{"playback", &g_playback},
                                     std::pair{"capture", &g_capture}}) {
    if (*result) {
      const RoundTripResult& r = **result;
      const double bursts = static_cast<double>(r.bursts);
      std::printf(
          "allocations in %lld steady %s bursts: command worker %lld (%.4f per burst), client "
          "%lld, whole process %lld (%.4f per burst)\n",
          static_cast<long long>(r.bursts), name,
          static_cast<long long>(r.allocations.command_worker),
          static_cast<double>(r.allocations.command_worker) / bursts,
          static_cast<long long>(r.allocations.counting_thread),
          static_cast<long long>(r.allocations.process),
          static_cast<double>(r.allocations.process) / bursts);
    }
  }
}

}  // namespace
}  // namespace stream_burst

// Prints the usual table, then the percentiles and the ratios to the
// references.
int main(int argc, char** argv) {
  // Keeps messages below WARNING out of the output and their formatting out of the measured
  // bursts.
  android::base::SetMinimumLogSeverity(android::base::WARNING);
  // The callback ignores the reporter, because PrintSummary() takes its figures from the globals
  // the benchmarks have filled.
  return benchmarks::RunWithRatios(
      argc, argv, [](const benchmarks::RatioReporter&) { stream_burst::PrintSummary(); });
}
