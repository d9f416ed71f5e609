// Implements CPU mapping of buffers and the layout of the handles that describe them. A linear
// allocation owns a one-descriptor handle; a graphic one owns a vendor handle extended with Codec2
// integers, so the same handle serves both the vendor functions and the Codec2 unwrappers. Mapping
// goes from block to allocation to a shared whole-file mapping, which the returned view keeps
// alive. Errors travel inside the view. Dataspaces live apart from the handles, in a mutex-guarded
// table keyed by inode.
#define LOG_TAG "C2Buffer"

#include "platform/codec2/c2_buffer.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include <android-base/logging.h>

// A CPU mapping of a whole dma-buf; unmapped when the last view goes.
class C2Mapping {
 public:
  C2Mapping(void* base, size_t size) : base_(base), size_(size) {}
  // Needs the exact base and size that mmap was given, so views keep their own pointers into the
  // range. A copied object would unmap twice, hence the sharing through shared_ptr.
  ~C2Mapping() { munmap(base_, size_); }
  uint8_t* base() const { return static_cast<uint8_t*>(base_); }

 private:
  void* base_;
  size_t size_;
};

namespace {

// Must match the number of meta entries written by the C2GraphicAllocation constructor, since
// readers count back from the end of the handle by this amount.
constexpr int kC2GrallocInts = 11;
constexpr int kC2GrallocMagic = 0x43324731;  // "C2G1"

bool IsProtected(C2MemoryUsage usage) {
  // Either bit is enough: READ_PROTECTED is 2 and WRITE_PROTECTED is 8, so the mask is 10 and a
  // usage of 6 counts as protected.
  return usage.expected & (C2MemoryUsage::READ_PROTECTED | C2MemoryUsage::WRITE_PROTECTED);
}

// Maps from file offset 0 because mmap accepts page-aligned offsets, while blocks may start at any
// byte; callers add their offset to the base afterwards. On failure the output is left untouched.
c2_status_t MapWhole(int fd, std::shared_ptr<C2Mapping>* mapping) {
  struct stat st;
  // An empty file is rejected here because mmap refuses a zero length.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return C2_CORRUPTED;
  // MAP_SHARED makes writes visible to other holders of the same buffer; a private mapping would
  // keep them local.
  void* base = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    PLOG(ERROR) << __func__ << ": mmap failed";
    return C2_NO_MEMORY;
  }
  *mapping = std::make_shared<C2Mapping>(base, size_t(st.st_size));
  return C2_OK;
}

bool IsC2Gralloc(const C2Handle* h) {
  // The counts are tested before the magic because they prove that the last index lies behind the
  // vendor integers and inside the data array.
  return h != nullptr && h->numFds >= 1 &&
         h->numInts >= vendor::graphics::kGrallocInts + kC2GrallocInts &&
         h->data[h->numFds + h->numInts - 1] == kC2GrallocMagic;
}

}  // namespace

C2LinearAllocation::C2LinearAllocation(android::base::unique_fd fd, uint32_t capacity,
                                       C2MemoryUsage usage)
    : handle_(native_handle_create(1, 0)), capacity_(capacity), usage_(usage) {
  CHECK(handle_ != nullptr);
  // Released after the check, so from here the handle is the sole owner and the destructor closes
  // the descriptor.
  handle_->data[0] = fd.release();
}

C2LinearAllocation::~C2LinearAllocation() {
  native_handle_close(handle_);
  native_handle_delete(handle_);
}

c2_status_t C2LinearAllocation::map(uint32_t offset, uint32_t size,
                                    std::shared_ptr<C2Mapping>* mapping, uint8_t** addr) const {
  // Protected memory is refused before any mapping is attempted.
  if (IsProtected(usage_)) return C2_REFUSED;
  // Added in 64 bits: offset 0xFFFFFFFF plus size 2 would wrap to 1 in 32 bits and pass the test.
  // A range ending exactly at the capacity is accepted.
  if (uint64_t(offset) + size > capacity_) return C2_BAD_VALUE;
  c2_status_t status = MapWhole(handle_->data[0], mapping);
  if (status != C2_OK) return status;
  *addr = (*mapping)->base() + offset;
  return C2_OK;
}

C2ConstLinearBlock::C2ConstLinearBlock(std::shared_ptr<C2LinearAllocation> alloc, uint32_t offset,
                                       uint32_t size, C2Fence fence)
    : alloc_(std::move(alloc)), offset_(offset), size_(size), fence_(std::move(fence)) {}

C2Acquirable<C2ReadView> C2ConstLinearBlock::map() const {
  // A block without an allocation reports C2_NO_INIT in the view.
  if (!alloc_) return C2Acquirable<C2ReadView>(C2ReadView(C2_NO_INIT));
  std::shared_ptr<C2Mapping> mapping;
  uint8_t* addr = nullptr;
  c2_status_t status = alloc_->map(offset_, size_, &mapping, &addr);
  if (status != C2_OK) return C2Acquirable<C2ReadView>(C2ReadView(status));
  return C2Acquirable<C2ReadView>(C2ReadView(mapping, addr, size_));
}

C2Acquirable<C2WriteView> C2LinearBlock::map() {
  std::shared_ptr<C2Mapping> mapping;
  uint8_t* addr = nullptr;
  // Covers the full capacity, since a writable block has no offset of its own. The allocation
  // pointer must not be null.
  c2_status_t status = alloc_->map(0, alloc_->capacity(), &mapping, &addr);
  if (status != C2_OK) return C2Acquirable<C2WriteView>(C2WriteView(status));
  return C2Acquirable<C2WriteView>(C2WriteView(mapping, addr, alloc_->capacity()));
}

C2GraphicAllocation::C2GraphicAllocation(native_handle_t* grallocHandle, uint32_t width,
                                         uint32_t height, uint32_t format, C2MemoryUsage usage,
                                         uint32_t slot)
    : width_(width), height_(height), format_(format), usage_(usage) {
  CHECK(grallocHandle != nullptr);
  int fds = grallocHandle->numFds;
  int ints = grallocHandle->numInts;
  // The vendor integers keep their place at the front, so getLayout still finds its magic on the
  // extended handle.
  handle_ = native_handle_create(fds, ints + kC2GrallocInts);
  CHECK(handle_ != nullptr);
  // Copies descriptor numbers without dup. That moves ownership, which is why the old handle is
  // deleted below but not closed; closing it would invalidate the new one.
  for (int i = 0; i < fds + ints; ++i) handle_->data[i] = grallocHandle->data[i];
  int* meta = &handle_->data[fds + ints];
  // The order of these entries is a contract with _UnwrapNativeCodec2GrallocMetadata, so change
  // both together.
  meta[0] = int(width);
  meta[1] = int(height);
  meta[2] = int(format);
  // The 64-bit usage is stored as low half then high half: 0x100000002 becomes 2 here and 1 in the
  // next entry.
  meta[3] = int(uint32_t(usage.expected));
  meta[4] = int(uint32_t(usage.expected >> 32));
  meta[5] = int(width);  // stride
  meta[6] = 0;           // generation
  meta[7] = 0;           // buffer queue id
  meta[8] = 0;
  meta[9] = int(slot);
  // Has to stay last, because IsC2Gralloc looks for it in the final integer.
  meta[10] = kC2GrallocMagic;
  native_handle_delete(grallocHandle);  // descriptors now belong to handle_
}

C2GraphicAllocation::~C2GraphicAllocation() {
  native_handle_close(handle_);
  native_handle_delete(handle_);
}

c2_status_t C2GraphicAllocation::map(std::shared_ptr<C2Mapping>* mapping, uint8_t** y,
                                     uint8_t** uv) const {
  if (IsProtected(usage_)) return C2_REFUSED;
  vendor::graphics::GrallocLayout layout;
  // The start of the picture comes from the vendor part of the handle, so a handle that fails the
  // magic check cannot be mapped.
  if (!vendor::graphics::getLayout(handle_, &layout)) return C2_CORRUPTED;
  c2_status_t status = MapWhole(handle_->data[0], mapping);
  if (status != C2_OK) return status;
  *y = (*mapping)->base() + layout.offset;
  *uv = *y + size_t(width_) * height_;
  return C2_OK;
}

C2Acquirable<C2GraphicView> C2GraphicBlock::map() {
  std::shared_ptr<C2Mapping> mapping;
  uint8_t* y = nullptr;
  uint8_t* uv = nullptr;
  c2_status_t status = alloc_->map(&mapping, &y, &uv);
  if (status != C2_OK) return C2Acquirable<C2GraphicView>(C2GraphicView(status));
  // The view spans the allocation's full width and height.
  return C2Acquirable<C2GraphicView>(C2GraphicView(mapping, y, uv, width(), height()));
}

C2Acquirable<const C2GraphicView> C2ConstGraphicBlock::map() const {
  std::shared_ptr<C2Mapping> mapping;
  uint8_t* y = nullptr;
  uint8_t* uv = nullptr;
  c2_status_t status = alloc_->map(&mapping, &y, &uv);
  if (status != C2_OK) return C2Acquirable<const C2GraphicView>(C2GraphicView(status));
  // The crop is not applied to the pointers or the size; readers take it from crop() and offset
  // into the planes themselves.
  return C2Acquirable<const C2GraphicView>(C2GraphicView(mapping, y, uv, width(), height()));
}

std::shared_ptr<C2LinearBlock> CreateLinearBlock(android::base::unique_fd fd, uint32_t capacity,
                                                 C2MemoryUsage usage) {
  // Lets a caller pass on a failed allocation without checking it first; null comes back.
  if (fd.get() < 0) return nullptr;
  return std::make_shared<C2LinearBlock>(
      std::make_shared<C2LinearAllocation>(std::move(fd), capacity, usage));
}

std::shared_ptr<C2GraphicBlock> CreateGraphicBlock(android::base::unique_fd fd,
                                                   const vendor::graphics::GrallocLayout& layout,
                                                   uint32_t width, uint32_t height,
                                                   uint32_t format, C2MemoryUsage usage,
                                                   uint32_t slot) {
  if (fd.get() < 0) return nullptr;
  // From here the descriptor belongs to the handle, and then to the allocation that adopts the
  // handle.
  native_handle_t* gralloc = vendor::graphics::createGrallocHandle(fd.release(), layout);
  if (gralloc == nullptr) return nullptr;
  return std::make_shared<C2GraphicBlock>(
      std::make_shared<C2GraphicAllocation>(gralloc, width, height, format, usage, slot));
}

native_handle_t* UnwrapNativeCodec2GrallocHandle(const C2Handle* handle) {
  if (!IsC2Gralloc(handle)) return nullptr;
  // Drops the trailing Codec2 integers, so a handle with 20 integers yields one with 9.
  native_handle_t* out = native_handle_create(handle->numFds, handle->numInts - kC2GrallocInts);
  if (out == nullptr) return nullptr;
  for (int i = 0; i < handle->numFds; ++i) {
    out->data[i] = dup(handle->data[i]);
    if (out->data[i] < 0) {
      // Limits the cleanup to descriptors already duplicated, as native_handle_clone does.
      out->numFds = i;
      native_handle_close(out);
      native_handle_delete(out);
      return nullptr;
    }
  }
  for (int i = 0; i < out->numInts; ++i) {
    out->data[out->numFds + i] = handle->data[handle->numFds + i];
  }
  return out;
}

bool _UnwrapNativeCodec2GrallocMetadata(const C2Handle* handle, uint32_t* width,
                                        uint32_t* height, uint32_t* format, uint64_t* usage,
                                        uint32_t* stride, uint32_t* generation, uint64_t* igbpId,
                                        uint32_t* igbpSlot) {
  // On false the outputs keep their old values. On success each one is written, so none may be
  // null.
  if (!IsC2Gralloc(handle)) return false;
  // Counts from the end, so the number of vendor integers does not matter. With 1 descriptor and
  // 17 integers this is data[7], and the magic sits at data[17]. The 64-bit fields go through
  // uint32_t first, as a negative low half would otherwise sign-extend over the high half.
  const int* meta = &handle->data[handle->numFds + handle->numInts - kC2GrallocInts];
  *width = uint32_t(meta[0]);
  *height = uint32_t(meta[1]);
  *format = uint32_t(meta[2]);
  *usage = uint64_t(uint32_t(meta[3])) | uint64_t(uint32_t(meta[4])) << 32;
  *stride = uint32_t(meta[5]);
  *generation = uint32_t(meta[6]);
  *igbpId = uint64_t(uint32_t(meta[7])) | uint64_t(uint32_t(meta[8])) << 32;
  *igbpSlot = uint32_t(meta[9]);
  return true;
}

std::shared_ptr<C2Buffer> C2Buffer::CreateLinearBuffer(const C2ConstLinearBlock& block) {
  // Uses new because the constructor is private and make_shared cannot reach it. The copied block
  // still shares its allocation.
  return std::shared_ptr<C2Buffer>(new C2Buffer(C2BufferData(std::vector<C2ConstLinearBlock>{block})));
}

std::shared_ptr<C2Buffer> C2Buffer::CreateGraphicBuffer(const C2ConstGraphicBlock& block) {
  return std::shared_ptr<C2Buffer>(
      new C2Buffer(C2BufferData(std::vector<C2ConstGraphicBlock>{block})));
}

namespace vendor::graphics {
namespace {

constexpr int kGrallocMagic = 0x5a475231;  // "ZGR1"

std::mutex gDataspaceMutex;
// Keyed by inode, so a value set through one handle is found through duplicated or imported
// handles to the same file.
std::map<ino_t, int32_t> gDataspaces;

// Finds the integers behind the descriptors, or returns null if the handle is too short or lacks
// the magic. The other vendor functions rely on it for validation.
const int* Ints(const native_handle_t* h) {
  if (h == nullptr || h->numFds < 1 || h->numInts < kGrallocInts) return nullptr;
  const int* ints = &h->data[h->numFds];
  return ints[kGrallocInts - 1] == kGrallocMagic ? ints : nullptr;
}

}  // namespace

// Ints: offset, allocation size, fourcc, modifier low, modifier high,
// (afbc flag << 0) stored with the magic in the last one.
native_handle_t* createGrallocHandle(int fd, const GrallocLayout& layout) {
  native_handle_t* h = native_handle_create(1, kGrallocInts);
  if (h == nullptr) return nullptr;
  h->data[0] = fd;
  int* ints = &h->data[1];
  ints[0] = int(layout.offset);
  ints[1] = int(layout.allocationSize);
  ints[2] = int(layout.fourcc);
  ints[3] = int(uint32_t(layout.modifier));
  // The top bit carries the afbc flag, so bit 63 of the modifier is not available to it. Modifier
  // 0x0800000000000001 with afbc stores 1 in the low entry and 0x88000000 here.
  ints[4] = int(uint32_t(layout.modifier >> 32)) | (layout.afbc ? int(0x80000000u) : 0);
  ints[5] = kGrallocMagic;
  return h;
}

bool getLayout(const native_handle_t* handle, GrallocLayout* layout) {
  const int* ints = Ints(handle);
  if (ints == nullptr) return false;
  layout->offset = uint32_t(ints[0]);
  layout->allocationSize = uint32_t(ints[1]);
  layout->fourcc = uint32_t(ints[2]);
  uint32_t high = uint32_t(ints[4]);
  layout->afbc = high & 0x80000000u;
  // Masks the flag off again: 0x88000000 gives a high half of 0x08000000, with afbc reported
  // separately.
  layout->modifier = uint64_t(uint32_t(ints[3])) | uint64_t(high & 0x7FFFFFFFu) << 32;
  return true;
}

int importBuffer(const native_handle_t* raw, buffer_handle_t* out) {
  if (Ints(raw) == nullptr || out == nullptr) return -EINVAL;
  // The import has its own descriptors, so it outlives the raw handle and must be released with
  // freeBuffer.
  native_handle_t* clone = native_handle_clone(raw);
  if (clone == nullptr) return -ENOMEM;
  *out = clone;
  return 0;
}

int freeBuffer(buffer_handle_t handle) {
  if (handle == nullptr) return -EINVAL;
  native_handle_close(handle);
  native_handle_delete(const_cast<native_handle_t*>(handle));
  return 0;
}

int getOffset(const native_handle_t* handle, uint32_t* offset) {
  GrallocLayout layout;
  // This getter and its siblings below return a negative errno for a foreign handle and write the
  // output on success alone.
  if (!getLayout(handle, &layout)) return -EINVAL;
  *offset = layout.offset;
  return 0;
}

int getAllocationSize(const native_handle_t* handle, uint32_t* size) {
  GrallocLayout layout;
  if (!getLayout(handle, &layout)) return -EINVAL;
  *size = layout.allocationSize;
  return 0;
}

int getFormatFourcc(buffer_handle_t handle, uint32_t* fourcc) {
  GrallocLayout layout;
  if (!getLayout(handle, &layout)) return -EINVAL;
  *fourcc = layout.fourcc;
  return 0;
}

int getFormatModifier(buffer_handle_t handle, uint64_t* modifier) {
  GrallocLayout layout;
  if (!getLayout(handle, &layout)) return -EINVAL;
  *modifier = layout.modifier;
  return 0;
}

bool isAfbc(const native_handle_t* handle) {
  GrallocLayout layout;
  // A handle that is not recognised also answers false.
  return getLayout(handle, &layout) && layout.afbc;
}

int setDataspace(buffer_handle_t handle, int32_t dataspace) {
  if (Ints(handle) == nullptr) return -EINVAL;
  struct stat st;
  // The first descriptor identifies the buffer; its inode becomes the key.
  if (fstat(handle->data[0], &st) != 0) return -errno;
  std::lock_guard<std::mutex> lock(gDataspaceMutex);
  gDataspaces[st.st_ino] = dataspace;
  return 0;
}

int32_t getDataspace(ino_t dmabufId) {
  std::lock_guard<std::mutex> lock(gDataspaceMutex);
  auto it = gDataspaces.find(dmabufId);
  // An unset buffer reads as 0, the same as one explicitly set to 0.
  return it == gDataspaces.end() ? 0 : it->second;
}

}  // namespace vendor::graphics
