// Console reporter that keeps every run's time and rate so a benchmark can
// print how it compares with its reference after the usual table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace benchmarks {

// Prints the normal console table, then calls `print` once in Finalize with
// itself, so the callback can look up what ran. Single-threaded, like the
// benchmark runner that drives it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using Printer = std::function<void(const RatioReporter&)>;

  explicit RatioReporter(Printer print) : print_(std::move(print)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      Result& result = results_[run.benchmark_name()];
      result.time = run.GetAdjustedRealTime();
      auto rate = run.counters.find("bytes_per_second");
      result.rate = rate != run.counters.end() ? static_cast<double>(rate->second) : 0.0;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (print_) print_(*this);
  }

  // Adjusted real time per iteration of `name`, if it ran.
  std::optional<double> Time(const std::string& name) const {
    auto it = results_.find(name);
    if (it == results_.end()) return std::nullopt;
    return it->second.time;
  }

  // Bytes per second of `name` (0 where it set no byte count), if it ran.
  std::optional<double> Rate(const std::string& name) const {
    auto it = results_.find(name);
    if (it == results_.end()) return std::nullopt;
    return it->second.rate;
  }

  // Prints "<label> time ratio: <time of numerator / time of denominator>"
  // with `precision` decimals and `suffix`, when both ran and the
  // denominator's time is positive.
  void PrintTimeRatio(const std::string& label, const std::string& numerator,
                      const std::string& denominator, int precision = 2,
                      const char* suffix = "") const {
    auto num = Time(numerator);
    auto den = Time(denominator);
    if (!num || !den || *den <= 0) return;
    std::printf("%s time ratio: %.*f%s\n", label.c_str(), precision, *num / *den, suffix);
  }

 private:
  struct Result {
    double time = 0;
    double rate = 0;
  };

  Printer print_;
  std::map<std::string, Result> results_;
};

// Runs the benchmarks selected on the command line through a RatioReporter
// that calls `print` after the table. The body of each benchmark's main().
inline int RunWithRatios(int argc, char** argv, RatioReporter::Printer print) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(print));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchmarks
