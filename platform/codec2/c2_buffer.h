/*
 * Declares how buffer memory is owned, shared and viewed. A pool creates a writable block over a
 * shared allocation; share() turns it into a read-only block over the same memory, which is then
 * wrapped in C2Buffer or C2InfoBuffer. Calling map() on a block gives a view that holds the
 * mapping, or an error code in its place. Allocations close their descriptors when the last block
 * goes, so handles obtained from blocks are borrowed. Fences travel with shared blocks, and map()
 * does not wait on them.
 */
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include <android-base/unique_fd.h>

#include "platform/codec2/c2.h"
#include "platform/codec2/gralloc_metadata.h"
#include "platform/codec2/native_handle.h"

// Codec2 buffers: allocations backed by dma-bufs (memfd on the host),
// writable and read-only blocks over them, CPU views, fences and block pools.

using C2Handle = native_handle_t;

// A set of usage bits. Consumer and producer flags are merged, so which side asked for a bit is
// not kept.
struct C2MemoryUsage {
  enum : uint64_t {
    CPU_READ = 1 << 0,
    READ_PROTECTED = 1 << 1,
    CPU_WRITE = 1 << 2,
    WRITE_PROTECTED = 1 << 3,
  };
  constexpr C2MemoryUsage() = default;
  // Implicit on purpose, so plain flag values can be passed as a usage. CPU_READ with CPU_WRITE
  // gives 1 | 4 = 5.
  constexpr C2MemoryUsage(uint64_t consumer, uint64_t producer = 0) : expected(consumer | producer) {}  // NOLINT
  bool operator==(const C2MemoryUsage& o) const { return expected == o.expected; }
  uint64_t expected = 0;
};

struct C2Allocator {
  using id_t = uint32_t;
};

struct C2Rect {
  C2Rect() = default;
  C2Rect(uint32_t w, uint32_t h) : width(w), height(h) {}
  // Returns a moved copy and leaves this rectangle alone: C2Rect(64, 32).at(8, 4) is 64x32 with
  // its corner at left 8, top 4.
  C2Rect at(uint32_t l, uint32_t t) const {
    C2Rect r(width, height);
    r.left = l;
    r.top = t;
    return r;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t left = 0;
  uint32_t top = 0;
};

// A synchronisation fence. An empty fence is not valid and counts as signalled.
class C2Fence {
 public:
  // The waiting mechanism behind a fence. Copies of a C2Fence share one instance.
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual c2_status_t wait(c2_nsecs_t timeoutNs) = 0;
  };
  C2Fence() = default;
  explicit C2Fence(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  bool valid() const { return impl_ != nullptr; }
  // With no implementation the timeout is ignored and the wait succeeds at once.
  c2_status_t wait(c2_nsecs_t timeoutNs) { return impl_ ? impl_->wait(timeoutNs) : C2_OK; }

 private:
  std::shared_ptr<Impl> impl_;
};

// A CPU mapping of a dma-buf range.
class C2Mapping;

// Read access to a mapped range. It holds either a mapping with a pointer or an error, and the
// pointer is good for as long as some view keeps the mapping.
class C2ReadView {
 public:
  // Leaves the mapping empty, so data() is null and capacity() is 0. Passing C2_OK here would give
  // a view without an error and without data.
  explicit C2ReadView(c2_status_t error) : error_(error) {}
  C2ReadView(std::shared_ptr<C2Mapping> mapping, const uint8_t* data, uint32_t capacity)
      : mapping_(std::move(mapping)), data_(data), capacity_(capacity) {}
  const uint8_t* data() const { return error_ == C2_OK ? data_ : nullptr; }
  uint32_t capacity() const { return capacity_; }
  c2_status_t error() const { return error_; }

 private:
  // Not read anywhere in the class; holding it is what keeps data_ mapped.
  std::shared_ptr<C2Mapping> mapping_;
  const uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  c2_status_t error_ = C2_OK;
};

// The writable counterpart of C2ReadView, with the same either-mapping-or-error rule.
class C2WriteView {
 public:
  explicit C2WriteView(c2_status_t error) : error_(error) {}
  C2WriteView(std::shared_ptr<C2Mapping> mapping, uint8_t* base, uint32_t capacity)
      : mapping_(std::move(mapping)), base_(base), capacity_(capacity) {}
  // Null on error, so callers test error() before writing.
  uint8_t* base() { return error_ == C2_OK ? base_ : nullptr; }
  uint8_t* data() { return base(); }
  uint32_t capacity() const { return capacity_; }
  c2_status_t error() const { return error_; }

 private:
  std::shared_ptr<C2Mapping> mapping_;
  uint8_t* base_ = nullptr;
  uint32_t capacity_ = 0;
  c2_status_t error_ = C2_OK;
};

// Picture planes: plane 0 luma, plane 1 interleaved chroma.
class C2GraphicView {
 public:
  explicit C2GraphicView(c2_status_t error) : error_(error) {}
  C2GraphicView(std::shared_ptr<C2Mapping> mapping, uint8_t* y, uint8_t* uv, uint32_t width,
                uint32_t height)
      : mapping_(std::move(mapping)), planes_{y, uv}, width_(width), height_(height) {}
  // The array itself is not null even for a failed view; its two entries are.
  uint8_t* const* data() const { return planes_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  c2_status_t error() const { return error_; }

 private:
  // Keeps both plane pointers valid, as they point into this one mapping.
  std::shared_ptr<C2Mapping> mapping_;
  uint8_t* planes_[2] = {nullptr, nullptr};
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  c2_status_t error_ = C2_OK;
};

// The result of a map() call, available at once on this platform.
template <typename T>
class C2Acquirable {
 public:
  explicit C2Acquirable(T view) : view_(std::move(view)) {}
  c2_status_t error() const { return view_.error(); }
  // Moves the view out, so call it once. error() still answers afterwards, but the mapping has
  // gone with the returned view. For a const view type the move becomes a copy and the mapping is
  // shared.
  T get() { return std::move(view_); }

 private:
  T view_;
};

// A linear allocation: one dma-buf. Its handle carries one descriptor.
class C2LinearAllocation {
 public:
  // Takes over the descriptor and aborts the process if the handle cannot be allocated.
  C2LinearAllocation(android::base::unique_fd fd, uint32_t capacity, C2MemoryUsage usage);
  ~C2LinearAllocation();
  // Borrowed: valid while the allocation lives, and not to be closed or deleted by the caller.
  const C2Handle* handle() const { return handle_; }
  uint32_t capacity() const { return capacity_; }
  C2MemoryUsage usage() const { return usage_; }
  // Maps [offset, offset + size) for the CPU; C2_REFUSED for protected memory.
  c2_status_t map(uint32_t offset, uint32_t size, std::shared_ptr<C2Mapping>* mapping,
                  uint8_t** addr) const;

 private:
  // Owned through a raw pointer, so a copied allocation would close the descriptor twice. Blocks
  // share one object through shared_ptr.
  C2Handle* handle_;
  uint32_t capacity_;
  C2MemoryUsage usage_;
};

// A read-only window of size_ bytes at offset_ in a shared allocation. It tolerates a null
// allocation, giving a null handle and a capacity of 0.
class C2ConstLinearBlock {
 public:
  // The range is not checked here; one that passes the capacity shows up as C2_BAD_VALUE from
  // map().
  C2ConstLinearBlock(std::shared_ptr<C2LinearAllocation> alloc, uint32_t offset, uint32_t size,
                     C2Fence fence = C2Fence());
  C2Acquirable<C2ReadView> map() const;
  const C2Handle* handle() const { return alloc_ ? alloc_->handle() : nullptr; }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }
  // The size of the whole allocation, not of this window; see size() for that.
  uint32_t capacity() const { return alloc_ ? alloc_->capacity() : 0; }
  // Readers wait on this before using the data, since map() returns without looking at it.
  C2Fence fence() const { return fence_; }

 private:
  std::shared_ptr<C2LinearAllocation> alloc_;
  uint32_t offset_;
  uint32_t size_;
  C2Fence fence_;
};

// Write access to an entire linear allocation, which must not be null because the accessors
// dereference it unchecked.
class C2LinearBlock {
 public:
  explicit C2LinearBlock(std::shared_ptr<C2LinearAllocation> alloc) : alloc_(std::move(alloc)) {}
  C2Acquirable<C2WriteView> map();
  C2ConstLinearBlock share(uint32_t offset, uint32_t size, C2Fence fence) const {
    // No bytes are copied, so later writes through this block show up in the shared one.
    return C2ConstLinearBlock(alloc_, offset, size, fence);
  }
  const C2Handle* handle() const { return alloc_->handle(); }
  uint32_t capacity() const { return alloc_->capacity(); }

 private:
  std::shared_ptr<C2LinearAllocation> alloc_;
};

// A graphic allocation: one dma-buf with a Codec2 gralloc handle, that is
// the vendor gralloc handle followed by the Codec2 metadata integers.
class C2GraphicAllocation {
 public:
  // Takes ownership of `grallocHandle`.
  C2GraphicAllocation(native_handle_t* grallocHandle, uint32_t width, uint32_t height,
                      uint32_t format, C2MemoryUsage usage, uint32_t slot);
  ~C2GraphicAllocation();
  const C2Handle* handle() const { return handle_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // On success the two plane pointers lie inside the returned mapping, so the caller must hold on
  // to it while using them.
  c2_status_t map(std::shared_ptr<C2Mapping>* mapping, uint8_t** y, uint8_t** uv) const;

 private:
  // Owned, and released by the destructor; the single-owner rule of C2LinearAllocation applies
  // here too.
  C2Handle* handle_;
  uint32_t width_;
  uint32_t height_;
  uint32_t format_;
  C2MemoryUsage usage_;
};

// A read-only picture with its visible area. Unlike the linear version it needs a non-null
// allocation.
class C2ConstGraphicBlock {
 public:
  C2ConstGraphicBlock(std::shared_ptr<C2GraphicAllocation> alloc, C2Rect crop,
                      C2Fence fence = C2Fence())
      : alloc_(std::move(alloc)), crop_(crop), fence_(std::move(fence)) {}
  C2Acquirable<const C2GraphicView> map() const;
  const C2Handle* handle() const { return alloc_->handle(); }
  const C2Rect& crop() const { return crop_; }
  // Size of the allocated picture, which may be larger than crop().
  uint32_t width() const { return alloc_->width(); }
  uint32_t height() const { return alloc_->height(); }
  C2Fence fence() const { return fence_; }

 private:
  std::shared_ptr<C2GraphicAllocation> alloc_;
  C2Rect crop_;
  C2Fence fence_;
};

class C2GraphicBlock {
 public:
  explicit C2GraphicBlock(std::shared_ptr<C2GraphicAllocation> alloc) : alloc_(std::move(alloc)) {}
  C2Acquirable<C2GraphicView> map();
  // The crop is stored as given, without a check against the picture size.
  C2ConstGraphicBlock share(const C2Rect& crop, C2Fence fence) const {
    return C2ConstGraphicBlock(alloc_, crop, std::move(fence));
  }
  const C2Handle* handle() const { return alloc_->handle(); }
  uint32_t width() const { return alloc_->width(); }
  uint32_t height() const { return alloc_->height(); }

 private:
  std::shared_ptr<C2GraphicAllocation> alloc_;
};

// Block factories over dma-bufs.
std::shared_ptr<C2LinearBlock> CreateLinearBlock(android::base::unique_fd fd, uint32_t capacity,
                                                 C2MemoryUsage usage);
// `slot` is the buffer-queue slot recorded in the Codec2 handle.
std::shared_ptr<C2GraphicBlock> CreateGraphicBlock(android::base::unique_fd fd,
                                                   const vendor::graphics::GrallocLayout& layout,
                                                   uint32_t width, uint32_t height,
                                                   uint32_t format, C2MemoryUsage usage,
                                                   uint32_t slot);

// Unwraps the vendor gralloc handle from a Codec2 gralloc handle: a new
// handle with duplicated descriptors that the caller closes and deletes, or
// null for a handle that is not a Codec2 gralloc handle.
native_handle_t* UnwrapNativeCodec2GrallocHandle(const C2Handle* handle);
// Reads the Codec2 metadata of a gralloc handle; false for other handles.
bool _UnwrapNativeCodec2GrallocMetadata(const C2Handle* handle, uint32_t* width,
                                        uint32_t* height, uint32_t* format, uint64_t* usage,
                                        uint32_t* stride, uint32_t* generation, uint64_t* igbpId,
                                        uint32_t* igbpSlot);

// Holds blocks of one kind. The constructor used sets the type and fills the matching list, while
// the other list stays empty, so check type() before reading either.
class C2BufferData {
 public:
  enum type_t : uint32_t {
    INVALID = 0,
    LINEAR = 1,
    LINEAR_CHUNKS = 2,
    GRAPHIC = 3,
    GRAPHIC_CHUNKS = 4,
  };
  // Gives LINEAR whatever the number of blocks, including none.
  explicit C2BufferData(const std::vector<C2ConstLinearBlock>& blocks)
      : type_(LINEAR), linear_(blocks) {}
  explicit C2BufferData(const std::vector<C2ConstGraphicBlock>& blocks)
      : type_(GRAPHIC), graphic_(blocks) {}
  type_t type() const { return type_; }
  const std::vector<C2ConstLinearBlock>& linearBlocks() const { return linear_; }
  const std::vector<C2ConstGraphicBlock>& graphicBlocks() const { return graphic_; }

 private:
  type_t type_;
  std::vector<C2ConstLinearBlock> linear_;
  std::vector<C2ConstGraphicBlock> graphic_;
};

// An immutable, shared wrapper around one block. Its blocks keep the underlying allocation alive
// after the writer drops its own block.
class C2Buffer {
 public:
  const C2BufferData& data() const { return data_; }
  static std::shared_ptr<C2Buffer> CreateLinearBuffer(const C2ConstLinearBlock& block);
  static std::shared_ptr<C2Buffer> CreateGraphicBuffer(const C2ConstGraphicBlock& block);

 private:
  // Private, so instances come from the factories and are held by shared_ptr.
  explicit C2Buffer(C2BufferData data) : data_(std::move(data)) {}
  C2BufferData data_;
};

// A buffer carried beside the work's input (e.g. the encrypted input).
class C2InfoBuffer {
 public:
  uint32_t index() const { return index_; }
  const C2BufferData& data() const { return data_; }
  // Returned by value; copies refer to the same memory through the block's shared allocation.
  static C2InfoBuffer CreateLinearBuffer(uint32_t index, const C2ConstLinearBlock& block) {
    return C2InfoBuffer(index, C2BufferData({block}));
  }

 private:
  C2InfoBuffer(uint32_t index, C2BufferData data) : index_(index), data_(std::move(data)) {}
  uint32_t index_;
  C2BufferData data_;
};

// Interface for sources of blocks. Each fetch method defaults to C2_OMITTED, so a pool overrides
// just the kinds it can supply and callers learn of the rest from the status.
class C2BlockPool {
 public:
  using local_id_t = uint64_t;
  // GetCodec2BlockPool can build the two basic ids itself; other ids need a registration first.
  enum : local_id_t {
    BASIC_LINEAR = 0,
    BASIC_GRAPHIC = 1,
    PLATFORM_START = 0x10,
  };
  virtual ~C2BlockPool() = default;
  virtual local_id_t getLocalId() const = 0;
  virtual C2Allocator::id_t getAllocatorId() const = 0;
  virtual c2_status_t fetchLinearBlock(uint32_t /*capacity*/, C2MemoryUsage /*usage*/,
                                       std::shared_ptr<C2LinearBlock>* /*block*/) {
    return C2_OMITTED;
  }
  virtual c2_status_t fetchGraphicBlock(uint32_t /*width*/, uint32_t /*height*/,
                                        uint32_t /*format*/, C2MemoryUsage /*usage*/,
                                        std::shared_ptr<C2GraphicBlock>* /*block*/) {
    return C2_OMITTED;
  }
  // A separate overload, not a wrapper: a pool that overrides just the version without a fence
  // still answers C2_OMITTED here. Overriding one also hides the other when called through the
  // derived type.
  virtual c2_status_t fetchGraphicBlock(uint32_t /*width*/, uint32_t /*height*/,
                                        uint32_t /*format*/, C2MemoryUsage /*usage*/,
                                        std::shared_ptr<C2GraphicBlock>* /*block*/,
                                        C2Fence* /*fence*/) {
    return C2_OMITTED;
  }
};
