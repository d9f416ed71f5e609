/*
 * Keeps wake locks as in-process bookkeeping: a set of held ids plus a timestamped event list. The
 * C entry points update both under one mutex, and the query functions read them under the same
 * one.
 */
#include "platform/power/power.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/power/wake_lock_state.h"

namespace platform::power {
namespace {

struct State {
  std::mutex mutex;
  // A set, not a count: acquiring an id twice holds it once, and a single release ends it.
  std::set<std::string, std::less<>> held;
  std::vector<WakeLockEvent> events;
};

State& GetState() {
  // Deliberately not destroyed, so calls during static destruction still find valid state.
  static State* const kState = new State();
  return *kState;
}

// The caller must hold the mutex; it isn't recursive, so locking here would deadlock.
void Record(WakeLockEvent::Kind kind, std::string id) {
  GetState().events.push_back({kind, std::move(id), std::chrono::steady_clock::now()});
}

}  // namespace

bool IsWakeLockHeld(std::string_view id) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  return GetState().held.contains(id);
}

std::vector<WakeLockEvent> WakeLockEvents(std::string_view id) {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  std::vector<WakeLockEvent> events;
  for (const auto& event : GetState().events) {
    if (event.id == id) events.push_back(event);
  }
  return events;
}

void ResetWakeLocks() {
  std::lock_guard<std::mutex> lock(GetState().mutex);
  GetState().held.clear();
  GetState().events.clear();
}

}  // namespace platform::power

extern "C" int acquire_wake_lock(int lock, const char* id) {
  using namespace platform::power;
  if ((lock != PARTIAL_WAKE_LOCK && lock != FULL_WAKE_LOCK) || id == nullptr || *id == '\0') {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> guard(GetState().mutex);
  GetState().held.insert(id);
  Record(WakeLockEvent::Kind::kAcquire, id);
  return 0;
}

extern "C" int release_wake_lock(const char* id) {
  using namespace platform::power;
  if (id == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::lock_guard<std::mutex> guard(GetState().mutex);
  // Recorded before the check, so releasing an id that isn't held returns -1 yet still appears in
  // the events.
  Record(WakeLockEvent::Kind::kRelease, id);
  if (GetState().held.erase(std::string(id)) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
