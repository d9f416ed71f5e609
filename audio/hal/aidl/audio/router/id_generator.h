#pragma once

#include <android-base/thread_annotations.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Hands out ids from [start, end). A released id becomes available again,
// but Acquire() moves on from the last id it gave and only comes back to a
// released one after wrapping around. Thread-safe.
class IdGenerator {
 public:
  IdGenerator(int32_t start, int32_t end);

  // The next free id, or -1 when every id of the range is in use.
  int32_t Acquire();
  void Release(int32_t id);
  // "[Start: s, End: e, Size: n, Current: c, Used: u, Remaining: r]"
  std::string ToString() const;

 private:
  mutable std::mutex mutex_;
  const int32_t start_;
  const int32_t end_;
  const int32_t size_;
  int32_t current_ GUARDED_BY(mutex_);
  std::unordered_set<int32_t> used_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
