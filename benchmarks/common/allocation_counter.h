// Counts heap allocations (operator new) made while counting is on: by the
// whole process, by the stream command workers' threads (named "cw-...") and
// by the thread that counts (the client of the stream).
// allocation_counter.cpp replaces the global operator new and delete; link
// it into the executable, not into a library.
#pragma once

#include <cstdint>

namespace benchmarks {

struct AllocationCount {
  int64_t process = 0;
  int64_t command_worker = 0;
  int64_t counting_thread = 0;
};

// Counts while alive; not nested. Construct and read on one thread.
class ScopedAllocationCount {
 public:
  ScopedAllocationCount();
  ~ScopedAllocationCount();
  ScopedAllocationCount(const ScopedAllocationCount&) = delete;
  ScopedAllocationCount& operator=(const ScopedAllocationCount&) = delete;

  // Allocations since construction.
  AllocationCount Count() const;

 private:
  AllocationCount start_;
};

}  // namespace benchmarks
