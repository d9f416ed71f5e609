#pragma once

#include <chrono>

namespace qelu::internal {

// start + timeout on the steady clock, saturated instead of overflowing; a
// negative timeout gives `start`.
inline std::chrono::steady_clock::time_point SteadyDeadline(
    std::chrono::steady_clock::time_point start, std::chrono::nanoseconds timeout) {
  using std::chrono::steady_clock;
  if (timeout <= std::chrono::nanoseconds::zero()) return start;
  if (timeout >= steady_clock::time_point::max() - start) return steady_clock::time_point::max();
  return start + std::chrono::duration_cast<steady_clock::duration>(timeout);
}

}  // namespace qelu::internal
