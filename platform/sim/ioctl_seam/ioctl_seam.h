#pragma once

#include <sys/ioctl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::sim {

// The requests to one kind of device node: the handler installed (by a
// simulated device or a test) answers them, else ioctl(2) does. Thread-safe;
// a handler replaced during a call finishes that call.
template <typename Arg>
class IoctlSeam {
 public:
  using Handler = std::function<int(int fd, unsigned long request, Arg arg)>;

  int Call(int fd, unsigned long request, Arg arg) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    if (handler) return (*handler)(fd, request, arg);
    return ::ioctl(fd, request, arg);
  }

  void Set(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Handler> handler_;
};

}  // namespace platform::sim
