#pragma once

#include <chrono>
#include <thread>

namespace bluetooth_hal::util::testing {

// Polls `predicate` every millisecond until it holds (true) or `timeout`
// has passed (false).
template <typename Predicate>
bool Eventually(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace bluetooth_hal::util::testing
