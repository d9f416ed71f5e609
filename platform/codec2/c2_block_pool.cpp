// Hands out block pools by id and supplies two built-in ones backed by anonymous memory files. A
// lookup tries the registered pools under a mutex first, then builds a basic pool for the two
// basic ids. A fetch creates a memory file of the needed size and wraps it in a block that owns
// the descriptor.
#define LOG_TAG "C2BlockPool"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include <android-base/logging.h>

#include "platform/codec2/c2_component.h"

namespace {

android::base::unique_fd MakeMemfd(size_t size) {
  android::base::unique_fd fd(memfd_create("c2-block", MFD_CLOEXEC));
  // On failure the empty descriptor returned here makes the block factory return null, which the
  // fetch methods report as C2_NO_MEMORY.
  if (fd.get() < 0 || ftruncate(fd.get(), off_t(size)) != 0) {
    PLOG(ERROR) << "MakeMemfd: cannot allocate " << size << " bytes";
    return {};
  }
  return fd;
}

class BasicLinearPool : public C2BlockPool {
 public:
  local_id_t getLocalId() const override { return BASIC_LINEAR; }
  C2Allocator::id_t getAllocatorId() const override { return 0; }
  c2_status_t fetchLinearBlock(uint32_t capacity, C2MemoryUsage usage,
                               std::shared_ptr<C2LinearBlock>* block) override {
    if (capacity == 0) return C2_BAD_VALUE;
    *block = CreateLinearBlock(MakeMemfd(capacity), capacity, usage);
    return *block ? C2_OK : C2_NO_MEMORY;
  }
};

// Pictures are NV12-sized: width * height * 3 / 2 bytes (2 bytes a sample
// for the 10-bit format).
class BasicGraphicPool : public C2BlockPool {
 public:
  local_id_t getLocalId() const override { return BASIC_GRAPHIC; }
  C2Allocator::id_t getAllocatorId() const override { return 1; }
  c2_status_t fetchGraphicBlock(uint32_t width, uint32_t height, uint32_t format,
                                C2MemoryUsage usage,
                                std::shared_ptr<C2GraphicBlock>* block) override {
    if (width == 0 || height == 0) return C2_BAD_VALUE;
    uint32_t bytes = format == vendor::graphics::kFormatYCbCr420SP10Bit ? 2 : 1;
    vendor::graphics::GrallocLayout layout;
    // Rounds the height up to even before taking three halves. At 1920x1080 this is 1920 * 1620 =
    // 3110400 bytes, doubled for 10-bit; a height of 5 gives 9 rows, not 7.
    layout.allocationSize = width * ((height + 1) / 2 * 3) * bytes;
    layout.fourcc = bytes == 2 ? vendor::graphics::kFourccP010 : vendor::graphics::kFourccNV12;
    *block = CreateGraphicBlock(MakeMemfd(layout.allocationSize), layout, width, height, format,
                                usage, 0);
    return *block ? C2_OK : C2_NO_MEMORY;
  }
  c2_status_t fetchGraphicBlock(uint32_t width, uint32_t height, uint32_t format,
                                C2MemoryUsage usage, std::shared_ptr<C2GraphicBlock>* block,
                                C2Fence* fence) override {
    *fence = C2Fence();
    // The block is ready on return, so the caller gets an empty fence, which counts as signalled.
    return fetchGraphicBlock(width, height, format, usage, block);
  }
};

std::mutex gPoolsMutex;
std::map<C2BlockPool::local_id_t, std::shared_ptr<C2BlockPool>>& Pools() {
  // Allocated once and not destroyed, so it stays usable during static destruction. Callers hold
  // gPoolsMutex.
  static auto* pools = new std::map<C2BlockPool::local_id_t, std::shared_ptr<C2BlockPool>>();
  return *pools;
}

}  // namespace

c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> /*component*/,
                               std::shared_ptr<C2BlockPool>* pool) {
  if (pool == nullptr) return C2_BAD_VALUE;
  // Cleared first so that an unknown id leaves the caller with null.
  pool->reset();
  {
    std::lock_guard<std::mutex> lock(gPoolsMutex);
    auto it = Pools().find(id);
    if (it != Pools().end()) {
      *pool = it->second;
      return C2_OK;
    }
  }
  // Reached when no pool is registered under the id, so a registration can override a basic pool.
  // Each call here makes a new pool.
  if (id == C2BlockPool::BASIC_LINEAR) {
    *pool = std::make_shared<BasicLinearPool>();
  } else if (id == C2BlockPool::BASIC_GRAPHIC) {
    *pool = std::make_shared<BasicGraphicPool>();
  } else {
    return C2_NOT_FOUND;
  }
  return C2_OK;
}

void RegisterCodec2BlockPool(C2BlockPool::local_id_t id, std::shared_ptr<C2BlockPool> pool) {
  std::lock_guard<std::mutex> lock(gPoolsMutex);
  // A null pool unregisters the id. A replaced or erased pool may be destroyed while the lock is
  // held, so its destructor must not call back into these functions.
  if (pool) {
    Pools()[id] = std::move(pool);
  } else {
    Pools().erase(id);
  }
}
