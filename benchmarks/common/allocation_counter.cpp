/*
 * Replaces the global operator new and delete with versions built on malloc and free that count
 * allocations while a ScopedAllocationCount is alive. Each operator new passes through Count(),
 * which adds to the process total and then to at most one of the two per-thread totals. The totals
 * are never reset: the scope notes them when it is built, switches counting on, and later reports
 * the difference.
 */
#include "benchmarks/common/allocation_counter.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// The replacements pair operator new with free; GCC reports that as a
// mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_process{0};
std::atomic<int64_t> g_command_worker{0};
std::atomic<int64_t> g_counting_thread{0};
thread_local bool t_counting_thread = false;  // no system call per allocation

void Count() {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_process.fetch_add(1, std::memory_order_relaxed);
  // Tested before the name lookup, which spares the measuring thread a system call and keeps it
  // out of the worker total whatever its name is.
  if (t_counting_thread) {
    g_counting_thread.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // The thread's name is looked up on each counted allocation: a worker
  // names its thread after it starts, so the answer cannot be cached.
  char name[16] = {};
  // The kernel's thread names fit in 16 bytes with the terminator. Only the prefix is compared, so
  // "cw-7" matches and "xcw-7" does not.
  if (prctl(PR_GET_NAME, name) == 0 && std::strncmp(name, "cw-", 3) == 0) {
    g_command_worker.fetch_add(1, std::memory_order_relaxed);
  }
}

void* Allocate(size_t size) {
  Count();
  // malloc(0) may return null, which would look like a failure, so one byte is requested. Running
  // out of memory aborts instead of throwing, also for the nothrow forms.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  std::abort();
}

void* AllocateAligned(size_t size, std::align_val_t align) {
  Count();
  const size_t alignment = static_cast<size_t>(align);
  // aligned_alloc is given a multiple of the alignment: 100 bytes at alignment 64 become 163 / 64
  // * 64 = 128. A size of 0 stays 0 here and is replaced by one alignment unit below.
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
  std::abort();
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
// Memory from both malloc and aligned_alloc is released with free, so the sized and aligned forms
// can ignore their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace benchmarks {

ScopedAllocationCount::ScopedAllocationCount()
    : start_{g_process.load(), g_command_worker.load(), g_counting_thread.load()} {
  t_counting_thread = true;
  g_counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount() {
  g_counting = false;
  t_counting_thread = false;
}

AllocationCount ScopedAllocationCount::Count() const {
  return {g_process.load() - start_.process, g_command_worker.load() - start_.command_worker,
          g_counting_thread.load() - start_.counting_thread};
}

}  // namespace benchmarks
