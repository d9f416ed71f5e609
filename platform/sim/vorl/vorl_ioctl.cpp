#include <sys/ioctl.h>

#include <memory>
#include <mutex>

#include "platform/sim/vorl/vorl_uapi.h"

namespace platform::vorl {
namespace {

std::mutex gMutex;
std::shared_ptr<IoctlHandler> gHandler;

}  // namespace

int Ioctl(int fd, unsigned long request, void* arg) {
  std::shared_ptr<IoctlHandler> handler;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    handler = gHandler;
  }
  if (handler) return (*handler)(fd, request, arg);
  return ::ioctl(fd, request, arg);
}

void SetIoctlHandler(IoctlHandler handler) {
  std::lock_guard<std::mutex> lock(gMutex);
  gHandler = handler ? std::make_shared<IoctlHandler>(std::move(handler)) : nullptr;
}

}  // namespace platform::vorl
