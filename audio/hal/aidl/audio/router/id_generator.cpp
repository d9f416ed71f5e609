/*
 * Tracks the ids in use in a set and searches for a free one from a moving cursor, under one
 * mutex.
 */
#include "audio/hal/aidl/audio/router/id_generator.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

IdGenerator::IdGenerator(int32_t start, int32_t end)
    : start_(start), end_(end), size_(end - start), current_(start) {}

int32_t IdGenerator::Acquire() {
  std::lock_guard lock(mutex_);
  // An empty or reversed range holds no ids, so the search does not start.
  if (size_ < 1) return -1;
  int32_t candidate = current_;
  // At most size_ probes visit the range once: with start 1, end 4 and current 3 it tries 3, 1, 2.
  for (int32_t probed = 0; probed < size_; ++probed) {
    if (used_.count(candidate) == 0) {
      used_.insert(candidate);
      current_ = candidate + 1 == end_ ? start_ : candidate + 1;
      return candidate;
    }
    candidate = candidate + 1 == end_ ? start_ : candidate + 1;
  }
  return -1;
}

void IdGenerator::Release(int32_t id) {
  std::lock_guard lock(mutex_);
  used_.erase(id);
}

std::string IdGenerator::ToString() const {
  std::lock_guard lock(mutex_);
  const int32_t used = static_cast<int32_t>(used_.size());
  return "[Start: " + std::to_string(start_) + ", End: " + std::to_string(end_) +
         ", Size: " + std::to_string(size_) + ", Current: " + std::to_string(current_) +
         ", Used: " + std::to_string(used) + ", Remaining: " + std::to_string(size_ - used) + "]";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
