#pragma once

#include <string>

// Test hooks of the DMA-BUF heap stand-in.
namespace platform::dmabufheap {

// An unavailable heap answers -ENOENT.
void SetHeapAvailable(const std::string& heap_name, bool available);
// The next allocation from the heap fails with -error (one shot).
void FailNextAlloc(const std::string& heap_name, int error);
// Successful allocations from the heap since the last ResetHeaps().
int AllocCount(const std::string& heap_name);
// Every heap available again, counts and failures cleared.
void ResetHeaps();

}  // namespace platform::dmabufheap
