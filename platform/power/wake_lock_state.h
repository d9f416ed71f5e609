#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform::power {

// One call that reached the stand-in.
struct WakeLockEvent {
  enum class Kind { kAcquire, kRelease };
  Kind kind;
  std::string id;
  std::chrono::steady_clock::time_point time;
};

// Whether `id` is held now. Thread-safe.
bool IsWakeLockHeld(std::string_view id);
// Every acquire/release of `id` since start or the last reset, in order.
std::vector<WakeLockEvent> WakeLockEvents(std::string_view id);
// Forgets held locks and events.
void ResetWakeLocks();

}  // namespace platform::power
