#pragma once

#include <android-base/thread_annotations.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/metric/atom/atom.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::metric::logcollector {

// The texts of the 20 newest atoms written, with their wall-clock time.
// Thread-safe.
class AtomHistory {
 public:
  static constexpr size_t kMaxLogs = 20;
  struct AtomLog {
    std::chrono::system_clock::time_point time;
    std::string text;
  };

  void AddLog(const atom::Atom* atom);
  std::vector<AtomLog> Logs() const;

 private:
  mutable std::mutex mutex_;
  std::deque<AtomLog> logs_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::metric::logcollector
