#pragma once

#include <atomic>

#include "audio/hal/aidl/binaural/allocator.h"

namespace sonm::test {

// Allocator that counts every allocating call (to show that processing
// paths allocate nothing) and the blocks still held (to show that objects
// release everything).
class CountingAllocator : public memory::Allocator {
  public:
    void* malloc(size_t size) override {
        void* p = memory::Allocator::malloc(size);
        Count(nullptr, p);
        return p;
    }
    void* calloc(size_t count, size_t size) override {
        void* p = memory::Allocator::calloc(count, size);
        Count(nullptr, p);
        return p;
    }
    void* realloc(void* pointer, size_t size) override {
        void* p = memory::Allocator::realloc(pointer, size);
        Count(pointer, p);
        return p;
    }
    void free(void* pointer) override {
        if (pointer != nullptr) --outstanding_;
        memory::Allocator::free(pointer);
    }
    int allocations() const { return allocations_; }
    int outstanding() const { return outstanding_; }

  private:
    void Count(void* old, void* result) {
        ++allocations_;
        if (old == nullptr && result != nullptr) ++outstanding_;
    }

    std::atomic<int> allocations_{0};
    std::atomic<int> outstanding_{0};
};

}  // namespace sonm::test
