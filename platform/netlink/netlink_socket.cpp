/*
 * Opens netlink sockets, either as real kernel sockets or through a replaceable process-wide
 * factory. OpenNetlinkSocket() consults the factory first and otherwise wraps a new descriptor in
 * an object that closes it on destruction.
 */
#include "platform/netlink/netlink_socket.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace platform {
namespace {

class KernelNetlinkSocket : public NetlinkSocket {
 public:
  // Takes ownership of `fd`.
  explicit KernelNetlinkSocket(int fd) : fd_(fd) {}
  ~KernelNetlinkSocket() override { close(fd_); }

  int Fd() const override { return fd_; }

  bool Bind(uint32_t port_id) override {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // Port id 0 asks the kernel to assign one.
    address.nl_pid = port_id;
    return bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }

  ssize_t SendToKernel(const void* data, size_t size) override {
    // The zeroed nl_pid addresses the kernel, and the zeroed nl_groups means no multicast.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
  }

  ssize_t Receive(void* buffer, size_t size, uint32_t* sender) override {
    // Zeroed so that a failed receive leaves the family unset and `sender` becomes ~0u, not the
    // kernel's 0.
    sockaddr_nl from{};
    socklen_t length = sizeof(from);
    const ssize_t received =
        recvfrom(fd_, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // An address of another family names no netlink port: not the kernel.
    *sender = (length >= sizeof(from) && from.nl_family == AF_NETLINK) ? from.nl_pid : ~0u;
    return received;
  }

 private:
  const int fd_;
};

std::mutex g_mutex;
NetlinkSocketFactory g_factory;

}  // namespace

std::unique_ptr<NetlinkSocket> OpenNetlinkSocket(int protocol) {
  NetlinkSocketFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied so that the factory runs without the mutex and may itself call the functions here
    // that take it.
    factory = g_factory;
  }
  if (factory) return factory(protocol);
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd < 0) return nullptr;
  return std::make_unique<KernelNetlinkSocket>(fd);
}

void SetNetlinkSocketFactory(NetlinkSocketFactory factory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_factory = std::move(factory);
}

}  // namespace platform
