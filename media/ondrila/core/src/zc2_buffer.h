#pragma once

#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <memory>
#include <mutex>

#include <android-base/thread_annotations.h>

#include "platform/codec2/c2_buffer.h"

// A Codec2 block that the codec device can reach: mapped into the device's
// I/O address space on the first iova() call (0 when mapping fails; the next
// call tries again) and unmapped on destruction. Owned through shared
// pointers; a buffer is used by one thread at a time except for the recycle
// state of ZC2GraphicBuffer, which its own mutex guards.
class ZC2Buffer {
 public:
  struct LinearBufferAttr {
    uint32_t capacity = 0;  // bytes
    C2MemoryUsage usage;
    uint32_t flags = 0;  // kMapCpu: map for CPU access at construction
  };
  struct GraphicBufferAttr {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // gralloc format code
    C2MemoryUsage usage;
  };
  static constexpr uint32_t kMapCpu = 1u << 0;

  virtual bool isLinear() const = 0;
  virtual bool isGraphic() const = 0;
  virtual uint8_t* getRWBase() = 0;
  virtual const uint8_t* getROBase() = 0;
  virtual uint64_t iova() = 0;
  virtual uint32_t offset() const { return 0; }
  virtual size_t capacity() const = 0;
  virtual void dump(FILE* file) = 0;
  virtual int getFd() const = 0;
  // Appends "index: iova: capacity: md5" for the CPU contents to `file`.
  virtual void dumpMd5(FILE* file, uint64_t index);
  virtual ~ZC2Buffer() = default;
  virtual const native_handle_t* getHandle() const { return nullptr; }

 protected:
  uint64_t mIova = 0;
};

// What the graphic classes share: the unwrapped gralloc handle, its CPU
// view, identity and lazily imported metadata handle.
struct ZC2GraphicCore {
  ZC2GraphicCore(int fd, const C2Handle* blockHandle, const char* className);
  ~ZC2GraphicCore();
  int getFd() const;
  uint64_t map(const char* className);
  void unmap(uint64_t iova);
  bool import(const char* caller);
  uint32_t getInternalFormat();
  bool isAfbc() const;

  int mFd;
  native_handle_t* mHandle = nullptr;
  std::unique_ptr<C2GraphicView> mView;
  ino_t mInode = 0;
  uint32_t mSlot = 0;
  uint32_t mOffset = 0;
  uint32_t mAllocSize = 0;
  buffer_handle_t mImported = nullptr;
};

class ZC2ConstGraphicBuffer : public ZC2Buffer {
 public:
  ZC2ConstGraphicBuffer(int fd, std::shared_ptr<C2ConstGraphicBlock> block);
  ~ZC2ConstGraphicBuffer() override;

  bool isLinear() const override { return false; }
  bool isGraphic() const override { return true; }
  uint8_t* getRWBase() override;
  const uint8_t* getROBase() override { return getRWBase(); }
  uint64_t iova() override;
  size_t capacity() const override { return mCore.mAllocSize; }
  void dump(FILE*) override {}
  int getFd() const override { return mCore.getFd(); }
  const native_handle_t* getHandle() const override { return mCore.mHandle; }

  bool isAfbc() const { return mCore.isAfbc(); }
  uint32_t getInternalFormat() { return mCore.getInternalFormat(); }
  uint32_t getSlot() const { return mCore.mSlot; }
  ino_t getDmaBufId() const { return mCore.mInode; }

 private:
  std::shared_ptr<C2ConstGraphicBlock> mBlock;
  ZC2GraphicCore mCore;
};

class ZC2GraphicBuffer : public ZC2Buffer {
 public:
  enum RecycleState : uint32_t {
    kReleased = 0,
    kWithHardware = 1,
    kReturned = 2,
    kStale = 3,  // left over from a previous resolution
  };

  ZC2GraphicBuffer(int fd, std::shared_ptr<C2GraphicBlock> block, const GraphicBufferAttr& attr);
  ~ZC2GraphicBuffer() override;

  bool isLinear() const override { return false; }
  bool isGraphic() const override { return true; }
  uint8_t* getRWBase() override;
  const uint8_t* getROBase() override;
  // The referenced older buffer's address when this one refers to it.
  uint64_t iova() override;
  size_t capacity() const override { return mCore.mAllocSize; }
  void dump(FILE* file) override;
  int getFd() const override { return mCore.getFd(); }
  const native_handle_t* getHandle() const override { return mCore.mHandle; }

  bool isAfbc() const { return mCore.isAfbc(); }
  uint32_t getInternalFormat() { return mCore.getInternalFormat(); }
  void setCrop(C2Rect& crop) { mCrop = crop; }
  C2ConstGraphicBlock share() const { return mBlock->share(mCrop, C2Fence()); }
  void setColorAspects(uint32_t primaries, uint32_t range);
  const GraphicBufferAttr& getAttr() const { return mAttr; }
  uint32_t getSlot() const { return mCore.mSlot; }
  ino_t getDmaBufId() const { return mCore.mInode; }

  // The device address if mapped (no mapping is made), for logs.
  uint64_t peekIova() const { return mRef ? mRef->peekIova() : mIova; }

  // Recycle bookkeeping of the buffer-queue allocator.
  uint32_t getState();
  void setState(uint32_t state);
  std::shared_ptr<ZC2GraphicBuffer> getRef() const { return mRef; }
  void setRef(const std::shared_ptr<ZC2GraphicBuffer>& ref) { mRef = ref; }
  uint32_t getRefCount();
  void incRefCount();

 private:
  std::mutex mMutex;
  std::shared_ptr<C2GraphicBlock> mBlock;
  ZC2GraphicCore mCore;
  GraphicBufferAttr mAttr;
  uint32_t mState GUARDED_BY(mMutex) = kReleased;
  uint32_t mRefCount GUARDED_BY(mMutex) = 0;
  std::shared_ptr<ZC2GraphicBuffer> mRef;
  C2Rect mCrop;
};

class ZC2LinearBuffer : public ZC2Buffer {
 public:
  ZC2LinearBuffer(int fd, std::shared_ptr<C2LinearBlock> block, const LinearBufferAttr& attr);
  ~ZC2LinearBuffer() override;

  bool isLinear() const override { return true; }
  bool isGraphic() const override { return false; }
  uint8_t* getRWBase() override;
  const uint8_t* getROBase() override { return getRWBase(); }
  uint64_t iova() override;
  size_t capacity() const override { return mAttr.capacity; }
  void dump(FILE* file) override;
  int getFd() const override;

  C2ConstLinearBlock share(uint64_t size) const {
    return mBlock->share(0, static_cast<uint32_t>(size), C2Fence());
  }
  const LinearBufferAttr& getAttr() const { return mAttr; }

 private:
  int mFd;
  std::shared_ptr<C2LinearBlock> mBlock;
  LinearBufferAttr mAttr;
  std::unique_ptr<C2WriteView> mView;
};

class ZC2ConstLinearBuffer : public ZC2Buffer {
 public:
  ZC2ConstLinearBuffer(int fd, std::shared_ptr<C2ConstLinearBlock> block, bool noCpuMap);
  ~ZC2ConstLinearBuffer() override;

  bool isLinear() const override { return true; }
  bool isGraphic() const override { return false; }
  uint8_t* getRWBase() override { return nullptr; }
  const uint8_t* getROBase() override;
  uint64_t iova() override;
  uint32_t offset() const override { return mBlock ? mBlock->offset() : 0; }
  size_t capacity() const override { return mBlock ? mBlock->size() : 0; }
  void dump(FILE* file) override;
  int getFd() const override;

 private:
  uint32_t mapSize() const;

  int mFd;
  std::shared_ptr<C2ConstLinearBlock> mBlock;
  std::unique_ptr<C2ReadView> mView;
};
