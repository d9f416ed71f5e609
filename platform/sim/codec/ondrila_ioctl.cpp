/*
 * Sends codec requests through one process-wide seam, created on first use, so an installed
 * handler applies to all callers of Ioctl.
 */
#include "platform/sim/codec/ondrila_uapi.h"

#include "platform/sim/ioctl_seam/ioctl_seam.h"

namespace platform::ondrila {
namespace {

sim::IoctlSeam<unsigned long>& Seam() {
  static sim::IoctlSeam<unsigned long> seam;
  return seam;
}

}  // namespace

int Ioctl(int fd, unsigned long request, unsigned long arg) { return Seam().Call(fd, request, arg); }

void SetIoctlHandler(IoctlHandler handler) { Seam().Set(std::move(handler)); }

}  // namespace platform::ondrila
