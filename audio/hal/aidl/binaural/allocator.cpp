// Implements the allocator behind the renderer's objects as virtual methods that forward to the C
// heap through free functions. It also holds the process-wide default, which an atomic override
// pointer can replace at run time.
#define LOG_TAG "sonm_Vessik"

#include "audio/hal/aidl/binaural/allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sonm {
namespace memory {

void* malloc(size_t size) {
    return std::malloc(size);
}

void* calloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
    return std::realloc(pointer, size);
}

void free(void* pointer) {
    std::free(pointer);
}

Allocator::~Allocator() = default;

void* Allocator::malloc(size_t size) {
    // The qualifier is needed: an unqualified malloc would find this method and recurse.
    return memory::malloc(size);
}

void* Allocator::calloc(size_t count, size_t size) {
    return memory::calloc(count, size);
}

void* Allocator::realloc(void* pointer, size_t size) {
    return memory::realloc(pointer, size);
}

void* Allocator::recalloc(void* pointer, size_t count, size_t size) {
    // Overflow of count * size would hand back a short buffer.
    if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
    const size_t bytes = count * size;
    // Goes through the virtual realloc, so a subclass that counts or fails calls sees this one
    // too. If it fails for a nonzero size, the old block is still valid and still the caller's.
    void* result = realloc(pointer, bytes);
    if (result != nullptr && bytes > 0) std::memset(result, 0, bytes);
    return result;
}

void Allocator::free(void* pointer) {
    memory::free(pointer);
}

namespace {
std::atomic<Allocator*> gOverride{nullptr};
}  // namespace

Allocator* DefaultAllocator() {
    if (Allocator* override = gOverride.load(std::memory_order_acquire)) return override;
    // Never deleted, so objects released during static destruction can still use it.
    static Allocator* const instance = new Allocator();
    return instance;
}

Allocator* SetDefaultAllocatorForTesting(Allocator* allocator) {
    return gOverride.exchange(allocator, std::memory_order_acq_rel);
}

}  // namespace memory
}  // namespace sonm
