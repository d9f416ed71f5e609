#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sim {

// The kernel side of netlink sockets the process opens while this object
// lives (it installs itself as the socket factory). Tests read what the
// process sent and queue datagrams to it, from the kernel (port id 0) or
// from another port. One socket at a time; a newer one replaces the older.
class SimNetlinkKernel {
 public:
  SimNetlinkKernel();
  ~SimNetlinkKernel();
  SimNetlinkKernel(const SimNetlinkKernel&) = delete;
  SimNetlinkKernel& operator=(const SimNetlinkKernel&) = delete;

  // A netlink message: 16-byte header {length, type, flags 0, seq 0, pid}, payload.
  static std::vector<uint8_t> Message(uint16_t type, const std::vector<uint8_t>& payload,
                                      uint32_t pid = 0);
  // A log-buffer notification (type 3) naming `name`, zero-terminated.
  static std::vector<uint8_t> Notification(const std::string& name);

  // Waits (bounded) until the process has sent `count` datagrams.
  bool WaitForSent(size_t count);
  std::vector<std::vector<uint8_t>> Sent();
  int OpenedProtocol();
  uint32_t BoundPort();

  // Queues one datagram to the open socket; false when none is open.
  bool Send(const std::vector<uint8_t>& datagram, uint32_t sender_port = 0);
  // Queues a message of no interest and waits (bounded) until the process has
  // received it: everything queued before it has been handled.
  bool Sync();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::sim
