#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "platform/codec2/native_handle.h"

// The vendor graphics-buffer metadata library. A vendor gralloc handle
// carries one dma-buf descriptor and kGrallocInts integers describing the
// allocation (see GrallocLayout). Imported handles are owned clones that
// freeBuffer() releases. Dataspaces are kept per dma-buf, as the kernel
// would keep them with the buffer. Thread-safe.
namespace vendor::graphics {

// fourcc codes
constexpr uint32_t kFourccNV12 = 0x3231564E;  // "NV12"
constexpr uint32_t kFourccP010 = 0x30313050;  // "P010"

// Vendor pixel formats.
constexpr uint32_t kFormatYCbCr420SP = 0x301;       // 8-bit NV12
constexpr uint32_t kFormatYCbCr420SP10Bit = 0x302;  // 10-bit NV12

struct GrallocLayout {
  uint32_t offset = 0;          // offset of the picture in the dma-buf
  uint32_t allocationSize = 0;  // bytes of the dma-buf used by the picture
  uint32_t fourcc = kFourccNV12;
  uint64_t modifier = 0;
  bool afbc = false;
};
constexpr int kGrallocInts = 6;

// Makes a gralloc handle over `fd` (the handle owns the descriptor).
native_handle_t* createGrallocHandle(int fd, const GrallocLayout& layout);
// Reads the layout of a gralloc handle; false for a handle of another kind.
bool getLayout(const native_handle_t* handle, GrallocLayout* layout);

// 0 on success, negative errno on failure.
int importBuffer(const native_handle_t* raw, buffer_handle_t* out);
int freeBuffer(buffer_handle_t handle);
int getOffset(const native_handle_t* handle, uint32_t* offset);
int getAllocationSize(const native_handle_t* handle, uint32_t* size);
int getFormatFourcc(buffer_handle_t handle, uint32_t* fourcc);
int getFormatModifier(buffer_handle_t handle, uint64_t* modifier);
bool isAfbc(const native_handle_t* handle);
int setDataspace(buffer_handle_t handle, int32_t dataspace);
// Last dataspace set on the dma-buf with this identity (inode), or 0.
int32_t getDataspace(ino_t dmabufId);

}  // namespace vendor::graphics
