/*
 * Plays the kernel's part in netlink over AF_UNIX socket pairs. The constructor installs a factory
 * that makes a pair, gives one end to the process as a SimSocket and notes the other in the shared
 * State. What the process sends skips the pair and is appended to State; datagrams for the process
 * travel through the pair with the sender's port id in front. One mutex guards State, and its
 * condition variable wakes WaitForSent and Sync when the process sends or receives.
 */
#include "platform/sim/netlink_kernel/sim_netlink_kernel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/netlink/netlink_socket.h"

namespace platform::sim {

namespace {
constexpr auto kWaitLimit = std::chrono::seconds(10);
constexpr uint16_t kNoopType = 1;  // NLMSG_NOOP
}  // namespace

// Shared by the SimNetlinkKernel and its sockets, so a socket that outlives the kernel object can
// still lock it. A kernel_fd of -1 means Send has no socket to write to.
struct SimNetlinkKernel::State {
  std::mutex mutex;
  std::condition_variable changed;
  int kernel_fd = -1;  // our end of the current socket's pair
  int protocol = -1;
  uint32_t bound_port = 0;
  std::vector<std::vector<uint8_t>> sent;
  size_t queued = 0;    // datagrams queued to the current socket
  size_t received = 0;  // of them, received by the process
};

namespace {

// The process's end. Kernel datagrams carry the sender's port id in front.
class SimSocket : public NetlinkSocket {
 public:
  SimSocket(std::shared_ptr<SimNetlinkKernel::State> state, int fd, int kernel_fd)
      : state_(std::move(state)), fd_(fd), kernel_fd_(kernel_fd) {}
  ~SimSocket() override {
    close(fd_);
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A newer socket may have stored its own end here, so only this socket's is cleared. Clearing
    // and closing under one lock keeps Send from writing to a closed descriptor.
    if (state_->kernel_fd == kernel_fd_) state_->kernel_fd = -1;
    close(kernel_fd_);
  }

  int Fd() const override { return fd_; }

  bool Bind(uint32_t port_id) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->bound_port = port_id;
    return true;
  }

  ssize_t SendToKernel(const void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const auto* bytes = static_cast<const uint8_t*>(data);
    state_->sent.emplace_back(bytes, bytes + size);
    state_->changed.notify_all();
    return static_cast<ssize_t>(size);
  }

  ssize_t Receive(void* buffer, size_t size, uint32_t* sender) override {
    // Room for the port id as well: a datagram of exactly `size` bytes arrives whole, and the copy
    // into `buffer` cannot exceed `size`.
    std::vector<uint8_t> datagram(size + sizeof(uint32_t));
    const ssize_t got = recv(fd_, datagram.data(), datagram.size(), 0);
    if (got < static_cast<ssize_t>(sizeof(uint32_t))) return got < 0 ? -1 : 0;
    memcpy(sender, datagram.data(), sizeof(uint32_t));
    const size_t length = got - sizeof(uint32_t);
    memcpy(buffer, datagram.data() + sizeof(uint32_t), length);
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->received;
    state_->changed.notify_all();
    return static_cast<ssize_t>(length);
  }

 private:
  std::shared_ptr<SimNetlinkKernel::State> state_;
  const int fd_;
  const int kernel_fd_;
};

}  // namespace

SimNetlinkKernel::SimNetlinkKernel() : state_(std::make_shared<State>()) {
  // The factory holds State weakly, so it does not keep it alive; once State is gone, opening a
  // socket fails.
  std::weak_ptr<State> weak = state_;
  SetNetlinkSocketFactory([weak](int protocol) -> std::unique_ptr<NetlinkSocket> {
    auto state = weak.lock();
    int pair[2];
    // SOCK_SEQPACKET keeps datagram boundaries: one send is one recv.
    if (state == nullptr || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      errno = EPROTONOSUPPORT;
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->kernel_fd = pair[1];
    state->protocol = protocol;
    // Datagrams left unread in an older pair must not keep Sync waiting on the new socket.
    state->queued = state->received = 0;
    return std::make_unique<SimSocket>(state, pair[0], pair[1]);
  });
}

SimNetlinkKernel::~SimNetlinkKernel() { SetNetlinkSocketFactory(nullptr); }

std::vector<uint8_t> SimNetlinkKernel::Message(uint16_t type, const std::vector<uint8_t>& payload,
                                               uint32_t pid) {
  // The length covers header and payload without padding: the name "ab" has 3 payload bytes with
  // its zero, giving 19.
  const uint32_t length = static_cast<uint32_t>(16 + payload.size());
  std::vector<uint8_t> message(16, 0);
  memcpy(&message[0], &length, 4);
  memcpy(&message[4], &type, 2);
  memcpy(&message[12], &pid, 4);
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

std::vector<uint8_t> SimNetlinkKernel::Notification(const std::string& name) {
  std::vector<uint8_t> payload(name.begin(), name.end());
  payload.push_back(0);
  return Message(3, payload);
}

// The count runs over all sockets since construction, because `sent` is not cleared when a new one
// opens.
bool SimNetlinkKernel::WaitForSent(size_t count) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, kWaitLimit, [&] { return state_->sent.size() >= count; });
}

std::vector<std::vector<uint8_t>> SimNetlinkKernel::Sent() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->sent;
}

int SimNetlinkKernel::OpenedProtocol() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->protocol;
}

uint32_t SimNetlinkKernel::BoundPort() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bound_port;
}

bool SimNetlinkKernel::Send(const std::vector<uint8_t>& datagram, uint32_t sender_port) {
  std::vector<uint8_t> framed(sizeof(uint32_t));
  memcpy(framed.data(), &sender_port, sizeof(uint32_t));
  framed.insert(framed.end(), datagram.begin(), datagram.end());
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->kernel_fd < 0) return false;
  // MSG_NOSIGNAL turns a process end that is already closed into an error return instead of a
  // SIGPIPE.
  if (send(state_->kernel_fd, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) return false;
  ++state_->queued;
  return true;
}

bool SimNetlinkKernel::Sync() {
  if (!Send(Message(kNoopType, {}))) return false;
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Send takes the mutex itself, so it is locked here only afterwards. The predicate reads
  // `queued` afresh, so datagrams queued meanwhile extend the wait.
  return state_->changed.wait_for(lock, kWaitLimit,
                                  [&] { return state_->received >= state_->queued; });
}

}  // namespace platform::sim
