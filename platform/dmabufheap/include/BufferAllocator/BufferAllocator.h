#pragma once

// The platform's DMA-BUF heap allocator over memfd buffers. Heaps are known
// by name; every name is available unless a test turns it off
// (platform/dmabufheap/dmabufheap_testing.h). Thread-safe.

#include <cstddef>
#include <string>

class BufferAllocator {
 public:
  BufferAllocator() = default;
  BufferAllocator(const BufferAllocator&) = delete;
  BufferAllocator& operator=(const BufferAllocator&) = delete;

  // A new buffer of `len` bytes from the heap `heap_name`: its file
  // descriptor (owned by the caller, mappable shared read/write) or a
  // negative errno (-ENOENT for an unknown heap, -EINVAL for len 0).
  int Alloc(const std::string& heap_name, size_t len, unsigned int heap_flags = 0,
            size_t legacy_align = 0);
};
