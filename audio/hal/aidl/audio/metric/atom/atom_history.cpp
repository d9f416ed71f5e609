/*
 * Turns atoms into timestamped text as they arrive and hands out copies of the stored entries,
 * oldest first.
 */
#include "audio/hal/aidl/audio/metric/atom/atom_history.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::logcollector {

void AtomHistory::AddLog(const atom::Atom* atom) {
  if (atom == nullptr) return;
  // Formatted before locking, so ToString never holds up Logs().
  AtomLog log{std::chrono::system_clock::now(), atom->ToString()};
  std::lock_guard lock(mutex_);
  logs_.push_back(std::move(log));
  while (logs_.size() > kMaxLogs) logs_.pop_front();
}

std::vector<AtomHistory::AtomLog> AtomHistory::Logs() const {
  std::lock_guard lock(mutex_);
  return {logs_.begin(), logs_.end()};
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::logcollector
