#pragma once

#include <linux/ioctl.h>
#include <stdint.h>

#include <functional>

// Request interface of the codec hardware block's character device
// "/dev/ondrila". All fields little-endian, no padding.

#define OLRA_IOC_MAGIC 'B'

struct olra_process_req {
  uint64_t job;       // address of the job descriptor
  uint32_t job_size;  // size of the job descriptor
  uint32_t reserved;
} __attribute__((packed));

struct olra_map_req {
  uint32_t fd;      // dma-buf descriptor
  uint32_t iova;    // device address, filled by the device on map
  uint32_t offset;  // offset into the dma-buf
  uint32_t size;    // bytes
  uint32_t flag;    // 1 for a read-only linear input buffer
} __attribute__((packed));

struct olra_frmsize_req {
  uint32_t first;
  uint32_t second;
} __attribute__((packed));

struct olra_cache_info_req {
  uint32_t first;
  uint32_t second;
} __attribute__((packed));

struct olra_dma_sync_req {
  uint32_t fd;
  uint32_t offset;
  uint32_t size;
  uint32_t reserved;
  uint64_t flags;
} __attribute__((packed));

struct olra_misc_req {
  uint32_t command;  // OLRA_MISC_*
  uint32_t result;   // written by the device, 0 on success
  uint32_t value0;
  uint32_t value1;
  int32_t value2;
  uint32_t reserved;
} __attribute__((packed));

enum : uint32_t {
  OLRA_MISC_GET_PADDING = 0,
  OLRA_MISC_CONFIG_AFBC = 1,
};

#define OLRA_IOCX_PROCESS _IOWR(OLRA_IOC_MAGIC, 0, struct olra_process_req)
#define OLRA_IOCX_MAP _IOWR(OLRA_IOC_MAGIC, 2, struct olra_map_req)
#define OLRA_IOCX_UNMAP _IOW(OLRA_IOC_MAGIC, 3, struct olra_map_req)
#define OLRA_IOCX_CONFIG_FRMRATE _IOW(OLRA_IOC_MAGIC, 4, uint32_t)
#define OLRA_IOCX_CONFIG_FRMSIZE _IOW(OLRA_IOC_MAGIC, 5, struct olra_frmsize_req)
#define OLRA_IOCX_GET_CACHE_INFO _IOR(OLRA_IOC_MAGIC, 6, struct olra_cache_info_req)
#define OLRA_IOCX_CONFIG_SECURE _IOW(OLRA_IOC_MAGIC, 7, uint32_t)
#define OLRA_IOCX_DMA_SYNC _IOW(OLRA_IOC_MAGIC, 9, struct olra_dma_sync_req)
#define OLRA_IOCX_MISC _IOW(OLRA_IOC_MAGIC, 10, struct olra_misc_req)

namespace platform::ondrila {

// Every request to the codec device goes through Ioctl(): ioctl(2) unless a
// handler is installed (the simulated device in tests). Same contract as
// ioctl(2): -1 with errno on failure. Thread-safe.
int Ioctl(int fd, unsigned long request, unsigned long arg);

using IoctlHandler = std::function<int(int fd, unsigned long request, unsigned long arg)>;
// Installs `handler` (empty: back to ioctl(2)).
void SetIoctlHandler(IoctlHandler handler);

}  // namespace platform::ondrila
