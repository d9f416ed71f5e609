#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A raw netlink socket of one protocol. On a device the kernel is the peer;
// tests install a simulated kernel (platform/sim/netlink_kernel).
class NetlinkSocket {
 public:
  virtual ~NetlinkSocket() = default;
  // Readable when a datagram waits; owned by the socket.
  virtual int Fd() const = 0;
  // Binds to `port_id`; false with errno set.
  virtual bool Bind(uint32_t port_id) = 0;
  // Sends one datagram to the kernel (port id 0); -1 with errno set.
  virtual ssize_t SendToKernel(const void* data, size_t size) = 0;
  // Receives one datagram of at most `size` bytes; `sender` gets the
  // sender's port id (0 for the kernel). -1 with errno set.
  virtual ssize_t Receive(void* buffer, size_t size, uint32_t* sender) = 0;
};

// Opens a socket of `protocol`; null with errno set.
std::unique_ptr<NetlinkSocket> OpenNetlinkSocket(int protocol);

// Replaces how sockets are opened (null restores the real one).
using NetlinkSocketFactory = std::function<std::unique_ptr<NetlinkSocket>(int protocol)>;
void SetNetlinkSocketFactory(NetlinkSocketFactory factory);

}  // namespace platform
