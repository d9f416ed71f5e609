/*
 * Sends requests and handler changes through one function-local seam, built on first use and so
 * ready even during static initialisation.
 */
#include "platform/sim/vorl/vorl_uapi.h"

#include "platform/sim/ioctl_seam/ioctl_seam.h"

namespace platform::vorl {
namespace {

sim::IoctlSeam<void*>& Seam() {
  static sim::IoctlSeam<void*> seam;
  return seam;
}

}  // namespace

int Ioctl(int fd, unsigned long request, void* arg) { return Seam().Call(fd, request, arg); }

void SetIoctlHandler(IoctlHandler handler) { Seam().Set(std::move(handler)); }

}  // namespace platform::vorl
