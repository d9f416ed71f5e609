// Wraps Codec2 blocks so that the CPU and the device can both reach their memory. Device addresses
// are obtained lazily: the first iova() call sends a map request and stores the result, and the
// destructor sends the matching unmap if an address was stored. The two graphic classes share a
// core that owns the unwrapped handle, while the linear classes use the block's handle directly.
// CPU access goes through a stored view, and the dump and MD5 helpers depend on it. Throughout, 0
// stands for no device address and a null pointer for no CPU access.
#define LOG_TAG "ZC2_Buf"
#define ATRACE_TAG ATRACE_TAG_VIDEO

#include "media/ondrila/core/src/zc2_buffer.h"

#include <errno.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <utils/Trace.h>

#include <string>

#include "media/ondrila/core/src/zc2_driver.h"
#include "platform/codec2/gralloc_metadata.h"
#include "platform/sim/codec/ondrila_uapi.h"
#include "platform/zc2_utils/md5.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

// Either bit is enough to make getRWBase() refuse CPU access to a graphic buffer.
constexpr uint64_t kProtectedUsage = C2MemoryUsage::READ_PROTECTED | C2MemoryUsage::WRITE_PROTECTED;

unsigned long Arg(void* payload) { return reinterpret_cast<unsigned long>(payload); }

// Sends one map request; the device address or 0.
uint32_t MapRequest(int driverFd, olra_map_req* req) {
  ATRACE_NAME("OLRA_IOCX_MAP");
  // Cleared first so that a value left in the request cannot pass for an address. A request that
  // succeeds but yields 0 counts as a failure for the callers.
  req->iova = 0;
  if (platform::ondrila::Ioctl(driverFd, OLRA_IOCX_MAP, Arg(req)) != 0) return 0;
  return req->iova;
}

int UnmapRequest(int driverFd, olra_map_req* req) {
  ATRACE_NAME("OLRA_IOCX_UNMAP");
  // The address is sent as 0, so the descriptor, offset and size filled in by the caller have to
  // be the ones used for mapping.
  req->iova = 0;
  return platform::ondrila::Ioctl(driverFd, OLRA_IOCX_UNMAP, Arg(req));
}

}  // namespace

void ZC2Buffer::dumpMd5(FILE* file, uint64_t index) {
  if (file == nullptr) {
    ZC2_LOGD("No MD5 file");
    return;
  }
  const uint8_t* base = getROBase();
  if (base == nullptr) {
    // Protected or unmapped contents cannot be read by the CPU.
    ZC2_LOGD("No CPU address for MD5 of buffer %" PRIu64, index);
    return;
  }
  // The hash covers the whole capacity, not just the part that holds valid data.
  size_t size = capacity();
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, base, size);
  uint8_t digest[16];
  MD5Final(digest, &ctx);
  // Index 3 at address 0x1000 with 4096 bytes gives "0000000000000003: 0x1000: 00004096: ",
  // followed by 32 hex digits. Calling iova() here maps the buffer if that has not happened yet.
  fprintf(file, "%016lu: 0x%zx: %08zu: ", static_cast<unsigned long>(index),
          static_cast<size_t>(iova()), size);
  for (uint8_t b : digest) fprintf(file, "%02x", b);
  fputc('\n', file);
  // Flushed after each line so that finished digests are in the file even if the process dies
  // later.
  fflush(file);
}

// ---- graphic ----

ZC2GraphicCore::ZC2GraphicCore(int fd, const C2Handle* blockHandle, const char* className)
    : mFd(fd) {
  // The destructor closes and deletes this handle, so the core treats it as its own and not as
  // part of the block.
  mHandle = UnwrapNativeCodec2GrallocHandle(blockHandle);
  if (mHandle == nullptr) {
    ZC2_LOGE_AS(className, "Unable to get native handle");
    return;
  }
  // Of the values unpacked here just the slot is kept; the other variables exist to satisfy the
  // call.
  uint32_t width, height, format, stride, generation;
  uint64_t usage, igbpId;
  _UnwrapNativeCodec2GrallocMetadata(blockHandle, &width, &height, &format, &usage, &stride,
                                     &generation, &igbpId, &mSlot);
  // Offset and allocation size are stored because map() and unmap() must send the same values.
  vendor::graphics::getOffset(mHandle, &mOffset);
  vendor::graphics::getAllocationSize(mHandle, &mAllocSize);
  struct stat st;
  // The descriptor count is tested first so that data[0] is not read from a handle without one.
  // The inode identifies the file behind a descriptor, whose number may differ between two handles
  // to the same buffer.
  if (mHandle->numFds < 1 || fstat(mHandle->data[0], &st) != 0) {
    ZC2_LOGE_AS(className, "fstat failed for fd: %d", mHandle->numFds > 0 ? mHandle->data[0] : -1);
  } else {
    mInode = st.st_ino;
  }
  ZC2_LOGD_AS(className, "slotId: %d, 0x%zx", mSlot, size_t(0));
}

ZC2GraphicCore::~ZC2GraphicCore() {
  // The CPU view goes first, while the handle beneath it is still open.
  mView.reset();
  if (mHandle != nullptr) {
    native_handle_close(mHandle);
    native_handle_delete(mHandle);
  }
}

int ZC2GraphicCore::getFd() const {
  return mHandle != nullptr && mHandle->numFds > 0 ? mHandle->data[0] : -1;
}

// Returns the address without storing it; the owning buffer keeps it in mIova and passes it to
// unmap() later. Each failure is logged under the owner's class name and gives 0.
uint64_t ZC2GraphicCore::map(const char* className) {
  if (mHandle == nullptr || mHandle->numFds < 1) {
    ZC2_LOGE_AS(className, "Unexpected handle");
    return 0;
  }
  if (mFd < 0) {
    ZC2_LOGE_AS(className, "Invalid fd. Failed to map buffer");
    return 0;
  }
  olra_map_req req{static_cast<uint32_t>(mHandle->data[0]), 0, mOffset, mAllocSize, 0};
  uint32_t iova = MapRequest(mFd, &req);
  if (iova == 0) {
    ZC2_LOGE_AS(className, "Failed to map graphic buffer, err: %d, fd: %d, sz: %u bytes", -errno,
                mHandle->data[0], mAllocSize);
    return 0;
  }
  ZC2_LOGD_AS(className, "Graphic buffer mapped with fd: %d, size: %u, iova: 0x%x, offset: %u",
              mHandle->data[0], mAllocSize, iova, mOffset);
  return iova;
}

// Must follow a successful map(), which is what guarantees that the handle has a descriptor to
// read. The address argument serves the log alone.
void ZC2GraphicCore::unmap(uint64_t iova) {
  if (mFd < 0) {
    ZC2_LOGE_AS("unmap", "Invalid fd. Failed to unmap buffer");
    return;
  }
  olra_map_req req{static_cast<uint32_t>(mHandle->data[0]), 0, mOffset, mAllocSize, 0};
  if (UnmapRequest(mFd, &req) != 0) {
    ZC2_LOGE_AS("unmap", "Failed to unmap graphic buffer, err: %d, fd: %d, sz: %u bytes", -errno,
                mHandle->data[0], mAllocSize);
  } else {
    ZC2_LOGD_AS("unmap", "Graphic buffer unmapped, fd: %u, size: %u, 0x%zx",
                uint32_t(mHandle->data[0]), mAllocSize, size_t(iova));
  }
}

// Imports the handle once and keeps the result for later calls. After a failure the member is
// reset to null, so the next call tries again.
bool ZC2GraphicCore::import(const char* caller) {
  if (mImported != nullptr) return true;
  if (mHandle == nullptr || vendor::graphics::importBuffer(mHandle, &mImported) != 0) {
    mImported = nullptr;
    // The caller's name sets the log level: failing is an error for getInternalFormat and a debug
    // message for others. Renaming that string at the call site would change the level.
    if (std::string(caller) == "getInternalFormat") {
      ZC2_LOGE_AS(caller, "Failed to import buffer");
    } else {
      ZC2_LOGD_AS(caller, "Failed to import buffer");
    }
    return false;
  }
  return true;
}

uint32_t ZC2GraphicCore::getInternalFormat() {
  if (!import("getInternalFormat")) return 6;
  // Both start at 0, which matches none of the cases below, so a query that writes nothing ends in
  // the fallback value 6.
  uint32_t fourcc = 0;
  uint64_t modifier = 0;
  vendor::graphics::getFormatFourcc(mImported, &fourcc);
  vendor::graphics::getFormatModifier(mImported, &modifier);
  // A fourcc stores its first character in the lowest byte, so shifting by 0, 8, 16 and 24 prints
  // NV12 in reading order.
  ZC2_LOGD_AS("getInternalFormat", "fourcc: %c%c%c%c mod: 0x%lx", char(fourcc), char(fourcc >> 8),
              char(fourcc >> 16), char(fourcc >> 24), static_cast<unsigned long>(modifier));
  if (!isAfbc()) {
    if (fourcc == vendor::graphics::kFourccNV12) return 1;
    if (fourcc == vendor::graphics::kFourccP010) return 2;
    return 6;
  }
  // Bit 0 is tested before bit 1, so a modifier with both set, such as 0x3, gives 4.
  if (modifier & 0x1) return 4;
  if (modifier & 0x2) return 5;
  return 6;
}

bool ZC2GraphicCore::isAfbc() const {
  return mHandle != nullptr && vendor::graphics::isAfbc(mHandle);
}

// The core takes its handle from mBlock after the move, so mBlock has to be declared before mCore
// in the class.
ZC2ConstGraphicBuffer::ZC2ConstGraphicBuffer(int fd, std::shared_ptr<C2ConstGraphicBlock> block)
    : mBlock(std::move(block)),
      mCore(fd, mBlock ? mBlock->handle() : nullptr, "ZC2ConstGraphicBuffer") {}

ZC2ConstGraphicBuffer::~ZC2ConstGraphicBuffer() {
  // This body runs before mCore is destroyed, so the descriptor needed for the unmap request is
  // still open. The imported handle is also freed here, because the core's destructor does not do
  // it.
  if (mIova != 0) mCore.unmap(mIova);
  if (mCore.mImported != nullptr) {
    int ret = vendor::graphics::freeBuffer(mCore.mImported);
    if (ret != 0) {
      ZC2_LOGI("Failed to free_buffer from imported handle (%p): %d", mCore.mImported, ret);
    }
  }
}

uint8_t* ZC2ConstGraphicBuffer::getRWBase() {
  if (!mBlock) return nullptr;
  // The view is stored because the returned pointer is good just as long as the view exists. Each
  // call replaces it, so use the pointer from the latest call.
  mCore.mView = std::make_unique<C2GraphicView>(mBlock->map().get());
  if (mCore.mView->error() != C2_OK) return nullptr;
  return mCore.mView->data()[0];
}

uint64_t ZC2ConstGraphicBuffer::iova() {
  if (mIova == 0) mIova = mCore.map("ZC2ConstGraphicBuffer");
  return mIova;
}

// The crop starts as the whole picture. As in the const variant, the core reads the handle from
// mBlock, which must therefore be initialised first.
ZC2GraphicBuffer::ZC2GraphicBuffer(int fd, std::shared_ptr<C2GraphicBlock> block,
                                   const GraphicBufferAttr& attr)
    : mBlock(std::move(block)),
      mCore(fd, mBlock ? mBlock->handle() : nullptr, "ZC2GraphicBuffer"),
      mAttr(attr),
      mCrop(attr.width, attr.height) {}

ZC2GraphicBuffer::~ZC2GraphicBuffer() {
  // A buffer that refers to an older one uses that buffer's mapping; only
  // its own imported handle (if any) is freed here.
  if (!mRef && mIova != 0) mCore.unmap(mIova);
  if (mCore.mImported != nullptr) {
    int ret = vendor::graphics::freeBuffer(mCore.mImported);
    if (ret != 0) {
      ZC2_LOGI("Failed to free_buffer from imported handle (%p): %d", mCore.mImported, ret);
    }
  }
}

uint8_t* ZC2GraphicBuffer::getRWBase() {
  // Protected buffers are turned away before an attempt is made to map them for the CPU.
  if (mAttr.usage.expected & kProtectedUsage) return nullptr;
  if (!mBlock) return nullptr;
  mCore.mView = std::make_unique<C2GraphicView>(mBlock->map().get());
  if (mCore.mView->error() != C2_OK) return nullptr;
  return mCore.mView->data()[0];
}

const uint8_t* ZC2GraphicBuffer::getROBase() { return getRWBase(); }

uint64_t ZC2GraphicBuffer::iova() {
  // A wrapper around a dma-buf that was handed out again forwards to the original, so its own
  // mIova stays 0 and no second map request is sent. The reference must be set before the first
  // call for this to hold.
  if (mRef) return mRef->iova();
  if (mIova == 0) mIova = mCore.map("ZC2GraphicBuffer");
  return mIova;
}

void ZC2GraphicBuffer::dump(FILE* file) {
  if (file == nullptr) return;
  size_t bytes = 1;
  if (mAttr.format == vendor::graphics::kFormatYCbCr420SP10Bit) {
    bytes = 2;
  } else if (mAttr.format != vendor::graphics::kFormatYCbCr420SP) {
    ZC2_LOGW("Cannot dump unknown color format");
  }
  // Rows are counted as packed, with chroma right after luma. For 1920 x 1080 at one byte per
  // sample that is 2073600 bytes of luma and 1920 * 540 = 1036800 of chroma. Odd sizes round up
  // for chroma: 5 x 3 at two bytes gives 10 * 3 = 30 and 12 * 2 = 24.
  size_t lumaRow = size_t(mAttr.width) * bytes;
  size_t lumaSize = lumaRow * mAttr.height;
  size_t chromaRow = size_t((mAttr.width + 1) & ~1u) * bytes;
  size_t chromaSize = chromaRow * ((mAttr.height + 1) / 2);
  const uint8_t* base = getROBase();
  // Never read past the allocation the metadata describes.
  if (base == nullptr || lumaSize + chromaSize > capacity()) {
    ZC2_LOGW("No readable picture to dump");
    return;
  }
  size_t written = fwrite(base, 1, lumaSize, file);
  if (written != lumaSize) {
    ZC2_LOGW("Failed to write luma: %zu\n", written);
    return;
  }
  written = fwrite(base + lumaSize, 1, chromaSize, file);
  if (written != chromaSize) ZC2_LOGW("Failed to write chroma: %zu\n", written);
}

void ZC2GraphicBuffer::setColorAspects(uint32_t primaries, uint32_t range) {
  // Primaries of 0 leave the buffer's dataspace as it is and avoid an import.
  if (primaries == 0) return;
  if (!mCore.import("setColorAspects")) return;
  int ret = vendor::graphics::setDataspace(mCore.mImported,
                                           c2colorToAndroidDataspace(primaries, range));
  if (ret != 0) {
    ZC2_LOGI("Failed to set_dataspace on imported handle(%p): %d", mCore.mImported, ret);
  }
}

uint32_t ZC2GraphicBuffer::getState() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mState;
}

void ZC2GraphicBuffer::setState(uint32_t state) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Reads the stored addresses directly instead of calling iova(), so that a log line does not
  // trigger a mapping. The address is 0 for a buffer not mapped yet.
  uint64_t address = mRef ? mRef->mIova : mIova;
  ZC2_LOGD("mIova: 0x%zx - 0x%zx, mRef: %p, state: %u --> %u, %p", size_t(address),
           size_t(address + capacity()), mRef.get(), mState, state, this);
  mState = state;
}

uint32_t ZC2GraphicBuffer::getRefCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRefCount;
}

void ZC2GraphicBuffer::incRefCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mRefCount;
}

// ---- linear ----

ZC2LinearBuffer::ZC2LinearBuffer(int fd, std::shared_ptr<C2LinearBlock> block,
                                 const LinearBufferAttr& attr)
    : mFd(fd), mBlock(std::move(block)), mAttr(attr) {
  // A CPU view is made just when the attribute asks for it with kMapCpu; without the flag
  // getRWBase() returns null for the whole life of the buffer.
  if (mBlock && (mAttr.flags & kMapCpu)) {
    mView = std::make_unique<C2WriteView>(mBlock->map().get());
  }
}

ZC2LinearBuffer::~ZC2LinearBuffer() {
  // An address of 0 means the device never had a mapping from this object, so there is nothing to
  // undo.
  if (mIova == 0) return;
  if (mFd < 0) {
    ZC2_LOGE("Invalid fd. Failed to unmap buffer");
    return;
  }
  // The block is still held while this body runs, so its descriptor is valid. The size is the same
  // attribute capacity that iova() sent.
  olra_map_req req{static_cast<uint32_t>(getFd()), 0, 0, mAttr.capacity, 0};
  int rc = UnmapRequest(mFd, &req);
  if (rc != 0) {
    ZC2_LOGE("Failed to unmap linear buffer, rc: %d, fd: %d, size: %u bytes", rc, getFd(),
             mAttr.capacity);
  } else {
    ZC2_LOGD("Linear buffer unmapped, fd: %u, size: %u, 0x%zx", uint32_t(getFd()), mAttr.capacity,
             size_t(mIova));
  }
}

uint8_t* ZC2LinearBuffer::getRWBase() {
  if (!mView || mView->error() != C2_OK) return nullptr;
  return mView->base();
}

int ZC2LinearBuffer::getFd() const {
  // Returns -1 instead of reading data[0] when the block, its handle or the descriptor is absent.
  if (!mBlock || mBlock->handle() == nullptr || mBlock->handle()->numFds < 1) return -1;
  return mBlock->handle()->data[0];
}

uint64_t ZC2LinearBuffer::iova() {
  if (mIova != 0) return mIova;
  // Stricter than getFd(): mapping needs a handle with exactly one descriptor.
  if (!mBlock || mBlock->handle() == nullptr || mBlock->handle()->numFds != 1) {
    ZC2_LOGE("Unexpected handle");
    return 0;
  }
  if (mFd < 0) {
    ZC2_LOGE("Invalid fd. Failed to map buffer");
    return 0;
  }
  olra_map_req req{static_cast<uint32_t>(getFd()), 0, 0, mAttr.capacity, 0};
  uint32_t iova = MapRequest(mFd, &req);
  if (iova == 0) {
    ZC2_LOGE("Failed to map linear buffer, err: %d, fd: %d, sz: %u bytes", -errno, getFd(),
             mAttr.capacity);
    return 0;
  }
  // Stored on success alone, so a later call tries again after a failure and the destructor does
  // not unmap what was not mapped.
  mIova = iova;
  ZC2_LOGD("Linear buffer mapped with fd: %d, size: %u, iova: 0x%x, offset: %u", getFd(),
           mAttr.capacity, iova, 0u);
  return mIova;
}

void ZC2LinearBuffer::dump(FILE* file) {
  if (file == nullptr) {
    ZC2_LOGD("No file to dump linear buffer");
    return;
  }
  const uint8_t* base = getROBase();
  // A buffer without a CPU view is skipped, and no partial output is written.
  if (base == nullptr) return;
  if (fwrite(base, 1, capacity(), file) != capacity()) {
    ZC2_LOGW("Failed to write Linear buffer to memory\n");
  }
}

ZC2ConstLinearBuffer::ZC2ConstLinearBuffer(int fd, std::shared_ptr<C2ConstLinearBlock> block,
                                           bool noCpuMap)
    : mFd(fd), mBlock(std::move(block)) {
  // With noCpuMap set no view is created, so getROBase() returns null and dump() writes nothing,
  // while device mapping still works.
  if (mBlock && !noCpuMap) mView = std::make_unique<C2ReadView>(mBlock->map().get());
}

// The device reads the block's range at iova + offset(), so the mapping
// runs from the start of the dma-buf to the end of that range.
uint32_t ZC2ConstLinearBuffer::mapSize() const {
  // A block of 1000 bytes at offset 4096 needs a mapping of 5096 bytes. Mapping 1000 would end
  // before the block begins.
  return mBlock ? mBlock->offset() + mBlock->size() : 0;
}

ZC2ConstLinearBuffer::~ZC2ConstLinearBuffer() {
  if (mIova == 0) return;
  if (mFd < 0) {
    ZC2_LOGE("Invalid fd. Failed to unmap buffer");
    return;
  }
  // Repeats the request sent by iova(), with mapSize() rather than capacity() and 1 in the last
  // field, where the writable linear buffer sends 0.
  olra_map_req req{static_cast<uint32_t>(getFd()), 0, 0, mapSize(), 1};
  int rc = UnmapRequest(mFd, &req);
  if (rc != 0) {
    ZC2_LOGE("Failed to unmap const linear buffer, rc: %d, fd: %d, size: %zu bytes", rc, getFd(),
             capacity());
  } else {
    ZC2_LOGD("Const linear buffer unmapped, fd: %u, size: %zu, 0x%zx", uint32_t(getFd()),
             capacity(), size_t(mIova));
  }
}

const uint8_t* ZC2ConstLinearBuffer::getROBase() {
  // A view that failed to map is treated like a missing one.
  if (!mView || mView->error() != C2_OK) return nullptr;
  return mView->data();
}

int ZC2ConstLinearBuffer::getFd() const {
  if (!mBlock || mBlock->handle() == nullptr || mBlock->handle()->numFds < 1) return -1;
  return mBlock->handle()->data[0];
}

uint64_t ZC2ConstLinearBuffer::iova() {
  if (mIova != 0) return mIova;
  if (!mBlock || mBlock->handle() == nullptr || mBlock->handle()->numFds != 1) {
    ZC2_LOGE("Unexpected handle");
    return 0;
  }
  if (mFd < 0) {
    ZC2_LOGE("Invalid fd. Failed to map buffer");
    return 0;
  }
  // The request carries no offset, so the address returned is that of the dma-buf's start and
  // users must add offset() to reach the data.
  olra_map_req req{static_cast<uint32_t>(getFd()), 0, 0, mapSize(), 1};
  uint32_t iova = MapRequest(mFd, &req);
  if (iova == 0) {
    ZC2_LOGE("Failed to map const linear buffer, err: %d, fd: %d, sz: %zu bytes", -errno, getFd(),
             capacity());
    return 0;
  }
  mIova = iova;
  ZC2_LOGD("Const linear buffer mapped with fd: %d, size: %u, iova: 0x%x, offset: %u", getFd(),
           uint32_t(capacity()), iova, offset());
  return mIova;
}

void ZC2ConstLinearBuffer::dump(FILE* file) {
  if (file == nullptr) {
    ZC2_LOGD("No file to dump const linear buffer");
    return;
  }
  const uint8_t* base = getROBase();
  if (base == nullptr) return;
  // Writes the block's own range, which can be shorter than what mapSize() covers for the device.
  if (fwrite(base, 1, capacity(), file) != capacity()) {
    ZC2_LOGW("Failed to write Linear buffer to memory\n");
  }
}
