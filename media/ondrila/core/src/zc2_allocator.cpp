// Holds the refusing defaults of the allocator base and the full linear allocator. A linear buffer
// moves between two lists under one mutex: fetching puts it in the in-use list, taken from the
// free list or newly made, and releasing it by device address moves it to the free list. Keeping
// released buffers alive also keeps their device mapping, so a reused buffer needs no new map
// request.
#define LOG_TAG "ZC2_Comp"

#include "media/ondrila/core/src/zc2_allocator.h"

#include "platform/zc2_utils/zc2_log.h"

ZC2Allocator::ZC2Allocator(std::shared_ptr<C2BlockPool> pool, uint64_t poolId, int fd)
    : mPool(std::move(pool)), mPoolId(poolId), mFd(fd) {}

ZC2Allocator::~ZC2Allocator() = default;

std::shared_ptr<ZC2LinearBuffer> ZC2Allocator::fetchLinearBuffer(ZC2Buffer::LinearBufferAttr&) {
  ZC2_LOGE("Linear buffer allocation is not supported by pool: %lu",
           static_cast<unsigned long>(mPoolId));
  return nullptr;
}

void ZC2Allocator::releaseBuffer(uint32_t iova) {
  ZC2_LOGE("Buffer release is not supported by pool: %lu, iova: 0x%x",
           static_cast<unsigned long>(mPoolId), iova);
}

void ZC2Allocator::releaseBuffer(void* cookie) {
  ZC2_LOGE("Buffer release is not supported by pool: %lu, cookie: %p",
           static_cast<unsigned long>(mPoolId), cookie);
}

std::shared_ptr<ZC2GraphicBuffer> ZC2Allocator::fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr&) {
  ZC2_LOGE("Graphic buffer allocation is not supported by pool: %lu",
           static_cast<unsigned long>(mPoolId));
  return nullptr;
}

std::shared_ptr<ZC2Buffer> ZC2Allocator::getZC2Buffer(void* cookie) {
  ZC2_LOGE("getZC2Buffer is not supported by pool: %lu, cookie: %p",
           static_cast<unsigned long>(mPoolId), cookie);
  return nullptr;
}

std::shared_ptr<ZC2Buffer> ZC2Allocator::getZC2Buffer(uint32_t iova) {
  ZC2_LOGE("getZC2Buffer is not supported by pool: %lu, iova: 0x%x",
           static_cast<unsigned long>(mPoolId), iova);
  return nullptr;
}

uint32_t ZC2Allocator::getAllocatorThreadId() { return 0; }

void ZC2LinearAllocator::DebugStats::dump() const {
  ZC2_LOGD("Buffer count recycle/alloc: %u/%u, Max free pool size: %u", recycled, allocated,
           maxFreePool);
}

// Clearing the lists drops just the allocator's references. A buffer that a component still holds
// lives on and is unmapped when its last owner lets go.
ZC2LinearAllocator::~ZC2LinearAllocator() {
  std::lock_guard<std::mutex> lock(mMutex);
  mStats.dump();
  mInUse.clear();
  mFree.clear();
}

ZC2LinearAllocator::DebugStats ZC2LinearAllocator::getStats() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mStats;
}

std::shared_ptr<ZC2LinearBuffer> ZC2LinearAllocator::checkFreePool(
    ZC2Buffer::LinearBufferAttr& attr) {
  for (auto it = mFree.begin(); it != mFree.end(); ++it) {
    const auto& a = (*it)->getAttr();
    // All three fields must be equal; a free 8192-byte buffer does not serve a request for 4096.
    if (a.capacity == attr.capacity && a.usage == attr.usage && a.flags == attr.flags) {
      // The reference is copied before the erase, which would otherwise destroy the buffer.
      std::shared_ptr<ZC2LinearBuffer> buf = *it;
      mFree.erase(it);
      return buf;
    }
  }
  return nullptr;
}

std::shared_ptr<ZC2LinearBuffer> ZC2LinearAllocator::fetchLinearBuffer(
    ZC2Buffer::LinearBufferAttr& attr) {
  {
    // The lock covers the search and is dropped before the pool is asked for a block, so other
    // threads can release or look up buffers while that fetch runs.
    std::lock_guard<std::mutex> lock(mMutex);
    if (std::shared_ptr<ZC2LinearBuffer> buf = checkFreePool(attr)) {
      mInUse.push_back(buf);
      ++mStats.recycled;
      return buf;
    }
  }
  std::shared_ptr<C2LinearBlock> block;
  // Without a pool the status is C2_NO_INIT, which takes the same error path as a failed fetch.
  c2_status_t status = mPool ? mPool->fetchLinearBlock(attr.capacity, attr.usage, &block)
                             : C2_NO_INIT;
  if (status != C2_OK || !block) {
    ZC2_LOGE("Failed to fetch linear block: %d", status);
    return nullptr;
  }
  auto buf = std::make_shared<ZC2LinearBuffer>(mFd, std::move(block), attr);
  std::lock_guard<std::mutex> lock(mMutex);
  mInUse.push_back(buf);
  ++mStats.allocated;
  return buf;
}

void ZC2LinearAllocator::releaseBuffer(uint32_t iova) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (auto it = mInUse.begin(); it != mInUse.end(); ++it) {
    // iova() maps a buffer that has no address yet, so this search can itself send map requests
    // while the lock is held.
    if ((*it)->iova() == iova) {
      // Making room first keeps the list within its limit: with 8 free buffers the oldest, at the
      // back, is dropped and the released one goes to the front.
      if (mFree.size() >= mFreePoolLimit) mFree.pop_back();
      mFree.push_front(*it);
      mInUse.erase(it);
      break;
    }
  }
  // Records the largest free list seen so far; it does not go down when buffers are reused.
  if (mFree.size() > mStats.maxFreePool) mStats.maxFreePool = static_cast<uint32_t>(mFree.size());
}

std::shared_ptr<ZC2Buffer> ZC2LinearAllocator::getZC2Buffer(uint32_t iova) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& buf : mInUse) {
    if (buf->iova() == iova) return buf;
  }
  return nullptr;
}
