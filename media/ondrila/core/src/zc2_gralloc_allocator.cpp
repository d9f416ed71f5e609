// Fetches graphic blocks from a pool, wraps them as device buffers and keeps each one in an in-use
// list until it is released. The buffer's own address is the cookie by which it is later found or
// released. One mutex guards the list and the recorded thread id, but it is not held while waiting
// for the pool.
#define LOG_TAG "ZC2GrallocAllocator"
#define ATRACE_TAG ATRACE_TAG_VIDEO

#include <unistd.h>
#include <utils/Trace.h>

#include "media/ondrila/core/src/zc2_allocator.h"
#include "platform/zc2_utils/zc2_log.h"

std::shared_ptr<ZC2GraphicBuffer> ZC2GrallocAllocator::fetchGraphicBuffer(
    ZC2Buffer::GraphicBufferAttr& attr) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the first fetching thread is recorded, even if its fetch then fails.
    if (mThreadId == 0) mThreadId = static_cast<uint32_t>(gettid());
  }
  // Called without the mutex, because it can block for long and locks the mutex itself on failure;
  // releaseBuffer() must be able to run meanwhile.
  std::shared_ptr<ZC2GraphicBuffer> buf = __fetchGraphicBuffer(attr);
  if (!buf) return nullptr;
  std::lock_guard<std::mutex> lock(mMutex);
  mInUse.push_front(buf);
  return buf;
}

std::shared_ptr<ZC2GraphicBuffer> ZC2GrallocAllocator::__fetchGraphicBuffer(
    ZC2Buffer::GraphicBufferAttr& attr) {
  std::shared_ptr<C2GraphicBlock> block;
  c2_status_t status = C2_NO_INIT;
  {
    ATRACE_NAME("fetchGraphicBlock");
    // Retries only while the pool reports C2_BLOCKING, waiting on its fence between attempts.
    // Without a pool the loop is skipped and C2_NO_INIT leads to the failure path.
    while (mPool) {
      C2Fence fence;
      status = mPool->fetchGraphicBlock(attr.width, attr.height, attr.format, attr.usage, &block,
                                        &fence);
      if (status != C2_BLOCKING) break;
      if (!fence.valid()) {
        ZC2_LOGE("Invalid fence");
        status = C2_CANNOT_DO;
        break;
      }
      c2_status_t wait = fence.wait(mFenceTimeoutNs);
      if (wait == C2_TIMED_OUT) {
        ZC2_LOGW("Either video is paused or out of graphic buffers, continue waiting");
        // A timeout is not an error: the fetch is tried again without limit, so the caller stays
        // blocked until a block frees up or another status ends the loop.
        continue;
      }
      if (wait != C2_OK) {
        status = wait;
        break;
      }
    }
  }
  if (status != C2_OK || !block) {
    ZC2_LOGE("Failed to fetch graphic block: %d", status);
    std::lock_guard<std::mutex> lock(mMutex);
    debugBufferList();
    return nullptr;
  }
  return std::make_shared<ZC2GraphicBuffer>(mFd, std::move(block), attr);
}

// The caller must hold mMutex, as this walks the in-use list.
void ZC2GrallocAllocator::debugBufferList() {
  ZC2_LOGE("mBufferInUseList: start");
  for (const auto& buf : mInUse) {
    ZC2_LOGE("iova: 0x%zx, state: %u, this: %p, mRef: %p, count: %d", size_t(buf->peekIova()),
             buf->getState(), buf.get(), buf->getRef().get(), int(buf->getRefCount()));
  }
}

std::shared_ptr<ZC2Buffer> ZC2GrallocAllocator::getZC2Buffer(void* cookie) {
  if (cookie == nullptr) {
    ZC2_LOGE("Invalid input");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& buf : mInUse) {
    if (buf.get() == cookie) return buf;
  }
  return nullptr;
}

void ZC2GrallocAllocator::releaseBuffer(void* cookie) {
  if (cookie == nullptr) {
    ZC2_LOGE("Invalid input");
    return;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  for (auto it = mInUse.begin(); it != mInUse.end(); ++it) {
    if (it->get() == cookie) {
      // Drops only the list's reference; the buffer lives on while others share it. Erasing
      // invalidates the iterator, hence the immediate return. An unknown cookie changes nothing.
      mInUse.erase(it);
      return;
    }
  }
}

uint32_t ZC2GrallocAllocator::getAllocatorThreadId() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mThreadId;
}
