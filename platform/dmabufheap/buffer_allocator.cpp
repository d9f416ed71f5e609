// Serves heap allocations from memfds and lets tests steer the outcome by heap name. Alloc and the
// test hooks share one process-wide state behind a mutex: heaps turned off, pending one-shot
// failures and success counts. Settings therefore outlive a BufferAllocator and stay until changed
// or reset.
#define LOG_TAG "DmaBufHeap"

#include <BufferAllocator/BufferAllocator.h>
#include <android-base/logging.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/dmabufheap/dmabufheap_testing.h"

namespace {

struct Heaps {
  std::mutex mutex;
  std::set<std::string> unavailable;
  std::map<std::string, int> failures;
  std::map<std::string, int> counts;
};

Heaps& GetHeaps() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static Heaps* heaps = new Heaps;
  return *heaps;
}

}  // namespace

int BufferAllocator::Alloc(const std::string& heap_name, size_t len, unsigned int /*heap_flags*/,
                           size_t /*legacy_align*/) {
  Heaps& heaps = GetHeaps();
  {
    std::lock_guard lock(heaps.mutex);
    // Tested before the pending failure, so a failure set on an unavailable heap is not used up
    // and waits until the heap is back.
    if (heaps.unavailable.count(heap_name) != 0) return -ENOENT;
    auto failure = heaps.failures.find(heap_name);
    if (failure != heaps.failures.end()) {
      int error = failure->second;
      heaps.failures.erase(failure);
      // abs() makes ENOMEM and -ENOMEM both come back as -ENOMEM.
      return -std::abs(error);
    }
  }
  if (len == 0) return -EINVAL;
  int fd = memfd_create(heap_name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return -errno;
  if (ftruncate(fd, static_cast<off_t>(len)) != 0) {
    // Saved first, as close() may change errno.
    int error = -errno;
    close(fd);
    return error;
  }
  std::lock_guard lock(heaps.mutex);
  ++heaps.counts[heap_name];
  return fd;
}

namespace platform::dmabufheap {

void SetHeapAvailable(const std::string& heap_name, bool available) {
  Heaps& heaps = GetHeaps();
  std::lock_guard lock(heaps.mutex);
  if (available) {
    heaps.unavailable.erase(heap_name);
  } else {
    heaps.unavailable.insert(heap_name);
  }
}

void FailNextAlloc(const std::string& heap_name, int error) {
  Heaps& heaps = GetHeaps();
  std::lock_guard lock(heaps.mutex);
  // A second call before the next allocation replaces the error; failures don't queue up.
  heaps.failures[heap_name] = error;
}

int AllocCount(const std::string& heap_name) {
  Heaps& heaps = GetHeaps();
  std::lock_guard lock(heaps.mutex);
  auto it = heaps.counts.find(heap_name);
  return it == heaps.counts.end() ? 0 : it->second;
}

void ResetHeaps() {
  Heaps& heaps = GetHeaps();
  std::lock_guard lock(heaps.mutex);
  heaps.unavailable.clear();
  heaps.failures.clear();
  heaps.counts.clear();
}

}  // namespace platform::dmabufheap
