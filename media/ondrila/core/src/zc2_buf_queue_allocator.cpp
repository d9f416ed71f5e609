// Fetches pictures from a buffer queue that hands the same dma-bufs out repeatedly, and avoids
// mapping them again. Each fetch makes a new wrapper; if an earlier wrapper in the in-use list
// carries the same dma-buf, the new one refers to it and borrows its device address. For this to
// work, an original wrapper stays listed after its release, until the picture attributes change.
// The usual order is fetchGraphicBuffer(), getZC2Buffer() when the picture comes back, then
// releaseBuffer().
#define LOG_TAG "ZC2BufQueueAllocator"
#define ATRACE_TAG ATRACE_TAG_VIDEO

#include <unistd.h>
#include <utils/Trace.h>

#include "media/ondrila/core/src/zc2_allocator.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

constexpr useconds_t kBlockingPollUs = 250;
// 4001 polls of 250 us are about one second of sleeping between two warnings.
constexpr uint32_t kBlockingWarnEvery = 4001;

}  // namespace

std::shared_ptr<ZC2GraphicBuffer> ZC2BufQueueAllocator::fetchGraphicBuffer(
    ZC2Buffer::GraphicBufferAttr& attr) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // A width of 0 means that no attribute has been recorded yet, so the first fetch is not taken
    // for a change.
    if (mLastAttr.width == 0) {
      mLastAttr = attr;
    } else if (mLastAttr.width != attr.width || mLastAttr.height != attr.height ||
               mLastAttr.format != attr.format || !(mLastAttr.usage == attr.usage)) {
      ZC2_LOGD("resolution change detected from %u x %u -> %u x %u", mLastAttr.width,
               mLastAttr.height, attr.width, attr.height);
      releaseOldReferences();
      mLastAttr = attr;
    }
  }
  // The fetch may poll for as long as the pool is blocked, so it runs without the lock; otherwise
  // buffers could not be released meanwhile.
  std::shared_ptr<ZC2GraphicBuffer> buf = __fetchGraphicBuffer(attr);
  if (!buf) return nullptr;

  std::lock_guard<std::mutex> lock(mMutex);
  // The search must come before the insertion below, or the new buffer would match its own dma-buf
  // and refer to itself.
  if (std::shared_ptr<ZC2GraphicBuffer> old = isRecycledBuffer(buf)) {
    buf->setRef(old);
    old->incRefCount();
    ZC2_LOGD("setting reference %p --> %p", buf.get(), old.get());
  }
  buf->setState(ZC2GraphicBuffer::kWithHardware);
  mInUse.push_front(buf);
  return buf;
}

std::shared_ptr<ZC2GraphicBuffer> ZC2BufQueueAllocator::__fetchGraphicBuffer(
    ZC2Buffer::GraphicBufferAttr& attr) {
  std::shared_ptr<C2GraphicBlock> block;
  c2_status_t status = C2_NO_INIT;
  uint32_t retries = 0;
  {
    ATRACE_NAME("fetchGraphicBlock");
    // Polls while the pool answers C2_BLOCKING, with no upper limit. A missing pool skips the loop
    // and leaves C2_NO_INIT, which is reported as a failure.
    while (mPool) {
      status = mPool->fetchGraphicBlock(attr.width, attr.height, attr.format, attr.usage, &block);
      if (status != C2_BLOCKING) break;
      usleep(kBlockingPollUs);
      if (++retries == kBlockingWarnEvery) {
        ZC2_LOGW("Either video is paused or out of graphic buffers");
        retries = 0;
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

std::shared_ptr<ZC2GraphicBuffer> ZC2BufQueueAllocator::isRecycledBuffer(
    const std::shared_ptr<ZC2GraphicBuffer>& buf) {
  for (const auto& old : mInUse) {
    // Wrappers that refer to another are passed over, so a match is the original that owns the
    // mapping and references stay one level deep.
    if (old->getRef() || old->getDmaBufId() != buf->getDmaBufId()) continue;
    if (old->getState() == ZC2GraphicBuffer::kWithHardware) {
      ZC2_LOGW("buffer being recycled is already with hardware");
      ZC2_LOGE("iova: 0x%zx, state: %u, this: %p, mRef: %p, count: %d", size_t(old->peekIova()),
               old->getState(), old.get(), old->getRef().get(), int(old->getRefCount()));
      debugBufferList();
    }
    return old;
  }
  return nullptr;
}

void ZC2BufQueueAllocator::releaseOldReferences() {
  for (auto it = mInUse.begin(); it != mInUse.end();) {
    if ((*it)->getRef()) {
      ++it;
      continue;
    }
    // An original that is already released has no further use after a change and is dropped. One
    // that is still out is marked kStale instead, and releaseBuffer() removes a buffer it finds in
    // that state.
    if ((*it)->getState() == ZC2GraphicBuffer::kReleased) {
      it = mInUse.erase(it);
      continue;
    }
    (*it)->setState(ZC2GraphicBuffer::kStale);
    ++it;
  }
}

void ZC2BufQueueAllocator::debugBufferList() {
  ZC2_LOGE("mBufferInUseList: start");
  for (const auto& buf : mInUse) {
    ZC2_LOGE("iova: 0x%zx, state: %u, this: %p, mRef: %p, count: %d", size_t(buf->peekIova()),
             buf->getState(), buf.get(), buf->getRef().get(), int(buf->getRefCount()));
  }
}

std::shared_ptr<ZC2Buffer> ZC2BufQueueAllocator::getZC2Buffer(void* cookie) {
  if (cookie == nullptr) {
    ZC2_LOGE("Invalid input");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& buf : mInUse) {
    // The cookie is just compared, not dereferenced, so an unknown address simply gives an empty
    // result.
    if (buf.get() == cookie) {
      // The lookup also changes state: releaseBuffer() keeps an original for reuse if it finds
      // kReturned here.
      buf->setState(ZC2GraphicBuffer::kReturned);
      return buf;
    }
  }
  return nullptr;
}

void ZC2BufQueueAllocator::releaseBuffer(void* cookie) {
  if (cookie == nullptr) {
    ZC2_LOGE("Invalid input");
    return;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  for (auto it = mInUse.begin(); it != mInUse.end(); ++it) {
    if (it->get() != cookie) continue;
    // Referring wrappers can go at once because the mapping is not theirs. An original that was
    // not looked up first is also removed, so a later hand-out of its dma-buf is mapped anew.
    if (!(*it)->getRef() && (*it)->getState() == ZC2GraphicBuffer::kReturned) {
      // Kept so that the next hand-out of this dma-buf is recognised.
      (*it)->setState(ZC2GraphicBuffer::kReleased);
    } else {
      mInUse.erase(it);
    }
    return;
  }
}
