#pragma once

#include <atomic>

#include "audio/hal/aidl/binaural/allocator.h"

namespace sonm::test {

// Allocator that counts every allocating call, to show that processing paths
// allocate nothing.
class CountingAllocator : public memory::Allocator {
  public:
    void* malloc(size_t size) override {
        ++allocations_;
        return memory::Allocator::malloc(size);
    }
    void* calloc(size_t count, size_t size) override {
        ++allocations_;
        return memory::Allocator::calloc(count, size);
    }
    void* realloc(void* pointer, size_t size) override {
        ++allocations_;
        return memory::Allocator::realloc(pointer, size);
    }
    void free(void* pointer) override {
        if (pointer != nullptr) ++frees_;
        memory::Allocator::free(pointer);
    }
    int allocations() const { return allocations_; }
    int frees() const { return frees_; }

  private:
    std::atomic<int> allocations_{0};
    std::atomic<int> frees_{0};
};

}  // namespace sonm::test
