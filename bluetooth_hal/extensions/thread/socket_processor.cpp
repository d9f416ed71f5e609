// Carries payloads between one Unix-socket client and the HAL, either as whole SOCK_SEQPACKET
// messages or as a framed byte stream. A single SocketProcessorImpl, held in a mutex-guarded
// global slot, owns the server, client and inotify descriptors and the state of a half-read stream
// frame. The caller opens the server, waits for readiness itself, passes an accepted descriptor to
// SetClientSocket and calls Recv when it is readable; complete payloads reach the callback on the
// calling thread. A false from Recv means the client should be closed. The socket mode has to be
// chosen before OpenServer.
#define LOG_TAG "bluetooth_hal.thread_dispatcher.socket"

#include "bluetooth_hal/extensions/thread/socket_processor.h"

#include <android-base/logging.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::thread {
namespace {

constexpr uint8_t kStreamHeader = 0x40;
constexpr size_t kMaxDatagram = 8192;
constexpr mode_t kSocketFileMode = 0660;
constexpr char kSocketGroup[] = "system";

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

class SocketProcessorImpl : public SocketProcessor {
 public:
  SocketProcessorImpl(std::string path, PayloadCallback callback)
      : path_(std::move(path)), callback_(std::move(callback)) {}
  // The processor owns its descriptors, so destroying it closes them and removes the socket file;
  // none of them may be used after Cleanup.
  ~SocketProcessorImpl() override {
    CloseClient();
    CloseSocketFileMonitor();
    if (server_ >= 0) Sys().Close(server_);
    Sys().Unlink(path_.c_str());
  }

  bool Send(const std::vector<uint8_t>& data) override;
  bool Recv() override;
  bool OpenServer() override;
  // Unlinks the path even when no server is open, so it also serves as the cleanup for a
  // half-finished OpenServer. Resetting server_ to -1 prevents a second close of the same number
  // and lets SetSocketMode take effect again.
  void CloseServer() override {
    if (server_ >= 0) Sys().Close(server_);
    Sys().Unlink(path_.c_str());
    server_ = -1;
  }
  // Clears the stream state with the descriptor; otherwise the next client's first byte would be
  // taken as the rest of the previous client's frame.
  void CloseClient() override {
    if (client_ >= 0) Sys().Close(client_);
    client_ = -1;
    read_state_ = 0;
    expected_ = 0;
    filled_ = 0;
  }
  int AcceptClient() override;
  void SetServerSocket(int fd) override { server_ = fd; }
  // Takes ownership of fd but does not close an earlier client, so CloseClient has to run first.
  // Reading starts at the header stage.
  void SetClientSocket(int fd) override {
    client_ = fd;
    read_state_ = 0;
    expected_ = 0;
    filled_ = 0;
  }
  void SetSocketMode(SocketMode mode) override {
    // The mode is fixed while a server is open, because the socket type and the framing must
    // agree. Values other than the two named ones leave the current mode unchanged.
    if ((mode == SocketMode::kSockModeStream || mode == SocketMode::kSockModeSeqPacket) &&
        server_ < 0) {
      mode_ = mode;
    }
  }
  int GetServerSocket() override { return server_; }
  int GetClientSocket() override { return client_; }
  bool IsSocketFileExisted() override {
    struct stat st;
    return Sys().Stat(path_.c_str(), &st) == 0 && Sys().IsSocketFile(st.st_mode);
  }
  int OpenSocketFileMonitor() override;
  void CloseSocketFileMonitor() override {
    if (monitor_ >= 0) Sys().Close(monitor_);
    monitor_ = -1;
  }
  int GetSocketFileMonitor() override { return monitor_; }
  void SetAllowedPeer(uid_t uid, gid_t gid) override {
    allowed_uid_ = uid;
    allowed_gid_ = gid;
  }

 private:
  void PrintSocketErr(ssize_t result, SocketDirection direction);

  const std::string path_;
  const PayloadCallback callback_;
  int read_state_ = 0;  // stream: 0 header, 1 length, 2 payload
  SocketMode mode_ = SocketMode::kSockModeSeqPacket;
  size_t expected_ = 0;
  std::vector<uint8_t> payload_;
  std::vector<uint8_t> scratch_;
  size_t filled_ = 0;  // bytes of the current stream stage read so far
  int server_ = -1;
  int client_ = -1;
  int monitor_ = -1;
  // Until SetAllowedPeer is called, only peers sharing this process's uid or gid are accepted.
  uid_t allowed_uid_ = getuid();
  gid_t allowed_gid_ = getgid();
};

void SocketProcessorImpl::PrintSocketErr(ssize_t result, SocketDirection direction) {
  if (result == 0) {
    LOG(WARNING) << "PrintSocketErr: Client connection is closed or send buffer is full, "
                 << "direction: " << static_cast<int>(direction);
  } else if (result == -1) {
    LOG(WARNING) << "PrintSocketErr: Unable to receive Thread frames from the Thread HAL, "
                 << "client socket: " << client_ << ", direction: " << static_cast<int>(direction);
  }
}

bool SocketProcessorImpl::Send(const std::vector<uint8_t>& data) {
  LOG(DEBUG) << __func__ << ": Sending packet to client.";
  std::vector<uint8_t> frame;
  if (mode_ == SocketMode::kSockModeStream) {
    frame.reserve(data.size() + 3);
    frame.push_back(kStreamHeader);
    // The length goes low byte first: 300 bytes (0x012C) are sent as 0x2C 0x01, the order Recv
    // decodes.
    frame.push_back(static_cast<uint8_t>(data.size()));
    frame.push_back(static_cast<uint8_t>(data.size() >> 8));
    frame.insert(frame.end(), data.begin(), data.end());
  } else if (mode_ == SocketMode::kSockModeSeqPacket) {
    frame = data;
  } else {
    return false;
  }
  // One non-blocking call: the HCI receive path never waits for the client.
  const ssize_t sent = TEMP_FAILURE_RETRY(
      Sys().Send(client_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
  // Nothing was written in this case, so the stream is still at a frame boundary and the
  // connection can stay open; just this frame is lost.
  if (sent == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    LOG(WARNING) << __func__ << ": Client is not reading, dropped a frame of " << data.size()
                 << " bytes.";
    return false;
  }
  if (sent <= 0) {
    PrintSocketErr(sent, SocketDirection::kSend);
    return false;
  }
  if (static_cast<size_t>(sent) < frame.size()) {
    // The rest would block; a stream with half a frame cannot go on.
    LOG(WARNING) << __func__ << ": Client is not reading, sent " << sent << " of " << frame.size()
                 << " bytes; dropping the client.";
    // Shuts down rather than closes, because the daemon thread may be selecting on this
    // descriptor. That thread then finds it readable, gets end-of-file from Recv and closes it
    // through CloseClient.
    shutdown(client_, SHUT_RDWR);
    return false;
  }
  return true;
}

// Returns true when reading may go on, including when nothing or only part of a stage has arrived,
// and false when the client should be dropped. In stream mode one call completes at most one
// stage, so a frame needs at least three calls: 40, then 03 00, then the three payload bytes. The
// caller's next wait reports the remaining bytes as readable again.
bool SocketProcessorImpl::Recv() {
  LOG(DEBUG) << __func__ << ": Receiving packet from client.";
  if (mode_ == SocketMode::kSockModeSeqPacket) {
    // Grown back to full size on each call, since the previous message shrank the buffer to its
    // own length.
    payload_.resize(kMaxDatagram);
    const ssize_t got =
        TEMP_FAILURE_RETRY(Sys().Recv(client_, payload_.data(), payload_.size(), 0));
    if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      PrintSocketErr(got, SocketDirection::kReceive);
      return false;
    }
    payload_.resize(static_cast<size_t>(got));
    callback_(hci::HalPacket(payload_));
    return true;
  }
  size_t need;
  // Picks how many bytes the current stage needs: one for the header, two for the length,
  // expected_ for the payload.
  switch (read_state_) {
    case 0:
      need = 1;
      break;
    case 1:
      need = 2;
      break;
    case 2:
      if (expected_ == 0) return false;
      need = expected_;
      break;
    default:
      LOG(ERROR) << __func__ << ": Invalid read state.";
      return false;
  }
  // Between calls of the same stage the size does not change, so bytes already read are kept.
  scratch_.resize(need);
  // Reads what has arrived; the stage completes on a later call when the
  // client sent only part of it.
  while (filled_ < need) {
    // Asks just for the missing bytes of this stage, so bytes of the next stage or frame stay in
    // the kernel. With need 300 and 120 already read, this requests 180 at offset 120.
    const ssize_t got =
        TEMP_FAILURE_RETRY(Sys().Recv(client_, scratch_.data() + filled_, need - filled_, 0));
    if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      PrintSocketErr(got, SocketDirection::kReceive);
      return false;
    }
    filled_ += static_cast<size_t>(got);
  }
  filled_ = 0;
  switch (read_state_) {
    case 0:
      if (scratch_[0] != kStreamHeader) {
        LOG(ERROR) << __func__ << ": Invalid header type.";
        return false;
      }
      read_state_ = 1;
      return true;
    case 1:
      // Little-endian: the bytes 2C 01 give 0x2C | 0x01 << 8 = 300, and two bytes limit a payload
      // to 65535.
      expected_ = scratch_[0] | (scratch_[1] << 8);
      if (expected_ == 0) {
        LOG(ERROR) << __func__ << ": Invalid payload size.";
        read_state_ = 0;
        return false;
      }
      payload_.resize(expected_);
      read_state_ = 2;
      return true;
    // The first switch has already rejected unknown states, so this is the payload stage. The
    // state returns to the header before the callback runs.
    default:
      payload_ = scratch_;
      read_state_ = 0;
      expected_ = 0;
      callback_(hci::HalPacket(payload_));
      return true;
  }
}

bool SocketProcessorImpl::OpenServer() {
  const int type = mode_ == SocketMode::kSockModeStream ? SOCK_STREAM : SOCK_SEQPACKET;
  server_ = Sys().Socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (server_ < 0) {
    LOG(ERROR) << __func__ << ": Unable to create the socket.";
    return false;
  }
  // A socket file left by an earlier run would make Bind fail with an address-in-use error.
  Sys().Unlink(path_.c_str());
  struct sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  // A path that does not fit with its terminating zero is refused instead of being bound in
  // truncated form. On Linux sun_path holds 108 bytes, so 107 characters is the longest accepted
  // path.
  if (path_.size() >= sizeof(address.sun_path) ||
      Sys().Bind(server_, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
    LOG(ERROR) << __func__ << ": Unable to bind the socket.";
    CloseServer();
    return false;
  }
  if (const struct group* group = getgrnam(kSocketGroup); group != nullptr) {
    // A uid of -1 leaves the owner unchanged. Failure is only logged, and the server still opens
    // with the group it has.
    if (chown(path_.c_str(), static_cast<uid_t>(-1), group->gr_gid) != 0) {
      PLOG(WARNING) << __func__ << ": chown";
    }
  }
  chmod(path_.c_str(), kSocketFileMode);
  // Listening comes last, so clients cannot connect before the group and mode of the file have
  // been applied.
  if (Sys().Listen(server_, 3) != 0) {
    LOG(ERROR) << __func__ << ": Unable to listen for clients.";
    CloseServer();
    return false;
  }
  return true;
}

// Returns a descriptor the caller now owns and must store with SetClientSocket or close; client_
// is not touched here. Returns -1 on failure or refusal.
int SocketProcessorImpl::AcceptClient() {
  if (server_ < 0) return -1;
  const int fd = Sys().Accept(server_, nullptr, nullptr);
  if (fd < 0) return -1;
  struct ucred credentials;
  socklen_t length = sizeof(credentials);
  // Either a matching uid or a matching gid is enough: with 1000/1000 allowed, a peer of 2000/1000
  // passes and one of 2000/2000 is refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      (credentials.uid != allowed_uid_ && credentials.gid != allowed_gid_)) {
    LOG(WARNING) << __func__ << ": Refused a client of uid " << credentials.uid << ", gid "
                 << credentials.gid << ".";
    Sys().Close(fd);
    return -1;
  }
  // Recv passes no flags, so this is what makes it return EAGAIN instead of stalling the daemon
  // thread on a partial frame.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int SocketProcessorImpl::OpenSocketFileMonitor() {
  if (monitor_ >= 0) return monitor_;
  monitor_ = Sys().InotifyInit();
  if (monitor_ < 0) {
    LOG(WARNING) << __func__ << ": Error creating inotify processor.";
    monitor_ = -1;
    return -1;
  }
  const std::string folder = path_.substr(0, path_.find_last_of('/'));
  // Watches the folder, so deleting any file in it raises an event; the reader has to check
  // whether the socket file itself is gone.
  if (Sys().InotifyAddWatch(monitor_, folder.c_str(), IN_DELETE) < 0) {
    LOG(WARNING) << __func__ << ": Error adding watch to socket file.";
    CloseSocketFileMonitor();
    return -1;
  }
  return monitor_;
}

std::mutex g_processor_mutex;
std::unique_ptr<SocketProcessor> g_processor;

}  // namespace

void SocketProcessor::Initialize(const std::string& socket_path,
                                 std::optional<PayloadCallback> hal_packet_cb) {
  // The first call wins: a later one keeps the existing path and callback until Cleanup empties
  // the slot.
  std::lock_guard<std::mutex> lock(g_processor_mutex);
  if (g_processor != nullptr) {
    LOG(WARNING) << "Initialize" << "Already initialize the socket processor.";
    return;
  }
  CHECK(hal_packet_cb != std::nullopt) << "Initialize" << ": hal_packet_cb == nullptr";
  g_processor = std::make_unique<SocketProcessorImpl>(platform::ResolvePath(socket_path),
                                                      std::move(*hal_packet_cb));
}

void SocketProcessor::Cleanup() {
  LOG(DEBUG) << "Cleanup";
  std::unique_ptr<SocketProcessor> processor;
  {
    std::lock_guard<std::mutex> lock(g_processor_mutex);
    // Moved out under the lock and destroyed after it is released, so closing and unlinking do not
    // hold up other callers. Pointers from GetProcessor dangle from then on.
    processor = std::move(g_processor);
  }
}

SocketProcessor* SocketProcessor::GetProcessor() {
  std::lock_guard<std::mutex> lock(g_processor_mutex);
  if (g_processor == nullptr) LOG(FATAL) << "GetProcessor" << ": processor == nullptr.";
  return g_processor.get();
}

}  // namespace bluetooth_hal::thread
