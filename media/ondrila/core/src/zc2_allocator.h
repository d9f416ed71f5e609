#pragma once

#include <stdint.h>

#include <list>
#include <memory>
#include <mutex>

#include <android-base/thread_annotations.h>

#include "media/ondrila/core/src/zc2_buffer.h"
#include "platform/codec2/c2_buffer.h"

// Hands out device-mappable buffers from one Codec2 block pool and keeps the
// ones in use so that a component can find them again by device address or
// cookie (the ZC2GraphicBuffer's address). The base answers every request
// with an error and an empty result; subclasses override what their pool
// supports. Thread-safe: each allocator has one mutex over its lists.
class ZC2Allocator {
 public:
  ZC2Allocator(std::shared_ptr<C2BlockPool> pool, uint64_t poolId, int fd);

  virtual std::shared_ptr<ZC2LinearBuffer> fetchLinearBuffer(ZC2Buffer::LinearBufferAttr& attr);
  virtual void releaseBuffer(uint32_t iova);
  virtual void releaseBuffer(void* cookie);
  virtual std::shared_ptr<ZC2GraphicBuffer> fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr& attr);
  virtual std::shared_ptr<ZC2Buffer> getZC2Buffer(void* cookie);
  virtual std::shared_ptr<ZC2Buffer> getZC2Buffer(uint32_t iova);
  virtual ~ZC2Allocator();
  virtual uint32_t getAllocatorThreadId();

 protected:
  std::shared_ptr<C2BlockPool> mPool;
  uint64_t mPoolId;
  int mFd;
};

// Linear (bitstream) buffers with a free pool of up to 8 for reuse.
class ZC2LinearAllocator : public ZC2Allocator {
 public:
  struct DebugStats {
    uint32_t allocated = 0;
    uint32_t recycled = 0;
    uint32_t maxFreePool = 0;
    void dump() const;
  };
  static constexpr uint32_t kFreePoolLimit = 8;

  ZC2LinearAllocator(std::shared_ptr<C2BlockPool> pool, uint64_t poolId, int fd)
      : ZC2Allocator(std::move(pool), poolId, fd) {}
  ~ZC2LinearAllocator() override;

  // Reuses a free buffer with exactly this attribute, else fetches a block.
  std::shared_ptr<ZC2LinearBuffer> fetchLinearBuffer(ZC2Buffer::LinearBufferAttr& attr) override;
  // Moves the in-use buffer with this device address to the free pool.
  void releaseBuffer(uint32_t iova) override;
  using ZC2Allocator::releaseBuffer;
  std::shared_ptr<ZC2Buffer> getZC2Buffer(uint32_t iova) override;
  using ZC2Allocator::getZC2Buffer;

  DebugStats getStats();

 private:
  std::shared_ptr<ZC2LinearBuffer> checkFreePool(ZC2Buffer::LinearBufferAttr& attr)
      REQUIRES(mMutex);

  DebugStats mStats GUARDED_BY(mMutex);
  uint32_t mFreePoolLimit = kFreePoolLimit;
  std::mutex mMutex;
  std::list<std::shared_ptr<ZC2LinearBuffer>> mInUse GUARDED_BY(mMutex);
  std::list<std::shared_ptr<ZC2LinearBuffer>> mFree GUARDED_BY(mMutex);  // newest first
};

// Graphic buffers from the framework's buffer queue, which hands the same
// dma-bufs out again: a re-handed dma-buf refers to the buffer that first
// carried it and reuses its device mapping.
class ZC2BufQueueAllocator : public ZC2Allocator {
 public:
  ZC2BufQueueAllocator(std::shared_ptr<C2BlockPool> pool, uint64_t poolId, int fd)
      : ZC2Allocator(std::move(pool), poolId, fd) {}

  std::shared_ptr<ZC2GraphicBuffer> fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr& attr) override;
  void releaseBuffer(void* cookie) override;
  using ZC2Allocator::releaseBuffer;
  std::shared_ptr<ZC2Buffer> getZC2Buffer(void* cookie) override;
  using ZC2Allocator::getZC2Buffer;

 private:
  std::shared_ptr<ZC2GraphicBuffer> __fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr& attr);
  std::shared_ptr<ZC2GraphicBuffer> isRecycledBuffer(const std::shared_ptr<ZC2GraphicBuffer>& buf)
      REQUIRES(mMutex);
  void releaseOldReferences() REQUIRES(mMutex);
  void debugBufferList() REQUIRES(mMutex);

  std::mutex mMutex;
  std::list<std::shared_ptr<ZC2GraphicBuffer>> mInUse GUARDED_BY(mMutex);  // newest first
  ZC2Buffer::GraphicBufferAttr mLastAttr GUARDED_BY(mMutex);
};

// Graphic buffers from a pool that signals free buffers through fences.
class ZC2GrallocAllocator : public ZC2Allocator {
 public:
  ZC2GrallocAllocator(std::shared_ptr<C2BlockPool> pool, uint64_t poolId, int fd)
      : ZC2Allocator(std::move(pool), poolId, fd) {}

  std::shared_ptr<ZC2GraphicBuffer> fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr& attr) override;
  void releaseBuffer(void* cookie) override;
  using ZC2Allocator::releaseBuffer;
  std::shared_ptr<ZC2Buffer> getZC2Buffer(void* cookie) override;
  using ZC2Allocator::getZC2Buffer;
  uint32_t getAllocatorThreadId() override;

  // How long one fence wait lasts before the warning (300 s on a device).
  void setFenceTimeoutNs(c2_nsecs_t timeout) { mFenceTimeoutNs = timeout; }

 private:
  std::shared_ptr<ZC2GraphicBuffer> __fetchGraphicBuffer(ZC2Buffer::GraphicBufferAttr& attr);
  void debugBufferList() REQUIRES(mMutex);

  std::mutex mMutex;
  std::list<std::shared_ptr<ZC2GraphicBuffer>> mInUse GUARDED_BY(mMutex);  // newest first
  uint32_t mThreadId GUARDED_BY(mMutex) = 0;
  c2_nsecs_t mFenceTimeoutNs = 300'000'000'000;
};
