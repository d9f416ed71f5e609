#pragma once

#include <linux/ioctl.h>

#include <cstdint>
#include <functional>

// The audio metrics device "/dev/vorl": one request carries one 40-byte
// unit {u32 op_code, s32 param, s32 data[8]}, little-endian.
struct vorl_unit {
  uint32_t op_code;
  int32_t param;
  int32_t data[8];
};
static_assert(sizeof(vorl_unit) == 40);

#define VORL_IOC_MAGIC 0xAD
#define VORL_IOCX_WRITE _IOWR(VORL_IOC_MAGIC, 0xD0, struct vorl_unit)
static_assert(VORL_IOCX_WRITE == 0xC028ADD0);

namespace platform::vorl {

// Every request to the metrics device goes through Ioctl(): ioctl(2) unless
// a handler is installed (the simulated device). Same contract as ioctl(2).
// Thread-safe.
int Ioctl(int fd, unsigned long request, void* arg);

using IoctlHandler = std::function<int(int fd, unsigned long request, void* arg)>;
// Installs `handler` (empty: back to ioctl(2)).
void SetIoctlHandler(IoctlHandler handler);

}  // namespace platform::vorl
