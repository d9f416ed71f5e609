#pragma once

#include <cstddef>
#include <new>

namespace sonm {
namespace memory {

// Heap helpers the default allocator forwards to.
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* pointer, size_t size);
void free(void* pointer);

// Source of every renderer object's memory. Objects keep the allocator they
// were created with and release themselves through it. Thread-safe as long
// as the process heap is; subclasses (tests) may count or fail calls.
class Allocator {
  public:
    virtual ~Allocator();
    virtual void* malloc(size_t size);
    virtual void* calloc(size_t count, size_t size);
    virtual void* realloc(void* pointer, size_t size);
    // Reallocates to count * size bytes and zeroes all of them; the old
    // contents are not kept.
    virtual void* recalloc(void* pointer, size_t count, size_t size);
    virtual void free(void* pointer);
};

// The process-wide base allocator, created on first use.
Allocator* DefaultAllocator();
// Makes DefaultAllocator() return `allocator` (null restores the base one)
// and returns the previous override. For tests that count allocations;
// objects keep the allocator they were created with.
Allocator* SetDefaultAllocatorForTesting(Allocator* allocator);

// Constructs a T in memory from `allocator` (the default one when null);
// null when the allocator fails.
template <typename T>
T* NewObject(Allocator* allocator) {
    if (allocator == nullptr) allocator = DefaultAllocator();
    void* memory = allocator->malloc(sizeof(T));
    if (memory == nullptr) return nullptr;
    return new (memory) T();
}

template <typename T>
void DeleteObject(Allocator* allocator, T* object) {
    if (object == nullptr) return;
    if (allocator == nullptr) allocator = DefaultAllocator();
    object->~T();
    allocator->free(object);
}

}  // namespace memory
}  // namespace sonm
