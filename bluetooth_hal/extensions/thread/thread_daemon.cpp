// Runs a select loop that moves Thread payloads between the socket client and the controller.
// ConfigureSocketProcessor must come before Start, because the daemon thread uses the processor at
// once. Downlink data goes from Recv to HandleDownlink on that thread, which adds the 0x70 header
// and calls the packet callback; uplink packets enter through SendUplink on the caller's thread,
// lose the header and go to Send. The mutex keeps the client descriptor from being closed during
// an uplink send, and Stop wakes the loop through a pipe.
#define LOG_TAG "bluetooth_hal.thread_dispatcher.daemon"

#include "bluetooth_hal/extensions/thread/thread_daemon.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::thread {
namespace {

using debug::AnchorType;
using debug::DurationTracker;

constexpr char kSocketModeProperty[] = "persist.bluetooth.thread_dispatcher.socket_mode";
// Who may connect: the Thread HAL's uid or gid (default: this service's).
constexpr char kPeerUidProperty[] = "persist.vendor.bluetooth.thread_dispatcher.peer_uid";
constexpr char kPeerGidProperty[] = "persist.vendor.bluetooth.thread_dispatcher.peer_gid";
// Room for at least one event with the longest file name: a 16-byte inotify_event plus 255
// characters and a terminating zero make 272.
constexpr size_t kInotifyBufferSize = 272;
// Type byte, two further bytes, then the payload length as 16 bits little-endian at indexes 3 and
// 4.
constexpr size_t kThreadHeaderSize = 5;

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

}  // namespace

ThreadDaemon::ThreadDaemon(std::optional<std::function<void(const hci::HalPacket&)>> packet_callback)
    : packet_callback_(std::move(packet_callback)) {}

ThreadDaemon::~ThreadDaemon() { Stop(); }

void ThreadDaemon::ConfigureSocketProcessor() {
  // The callback captures this, so the daemon must outlive any Recv call on the processor.
  SocketProcessor::Initialize(kThreadDispatcherSocketPath,
                              [this](const hci::HalPacket& payload) { HandleDownlink(payload); });
  processor_ = SocketProcessor::GetProcessor();
  int mode = android::base::GetIntProperty(kSocketModeProperty, 5);
  // Out-of-range values fall back to 5 (sequenced packets). Values 2 to 4 pass this check, but
  // SetSocketMode ignores them and the processor keeps its current mode.
  if (mode < 1 || mode > 5) mode = 5;
  LOG(INFO) << __func__ << ": socket mode: " << mode;
  processor_->SetSocketMode(static_cast<SocketMode>(mode));
  processor_->SetAllowedPeer(android::base::GetUintProperty<uid_t>(kPeerUidProperty, getuid()),
                             android::base::GetUintProperty<gid_t>(kPeerGidProperty, getgid()));
}

bool ThreadDaemon::Start() {
  LOG(INFO) << __func__;
  // The exchange tests and sets in one step, so of two simultaneous callers just one creates the
  // pipe and thread.
  if (running_.exchange(true)) {
    LOG(WARNING) << __func__ << ": Daemon is already started. Close it first before restarting.";
    return false;
  }
  // DaemonRoutine enters its outer loop only when this is set, so it has to be true before the
  // thread is created.
  restart_requested_ = true;
  LOG(INFO) << "StartDaemon";
  int fds[2];
  bool ok = Sys().CreatePipe(fds, O_NONBLOCK | O_CLOEXEC) == 0;
  if (!ok) {
    LOG(ERROR) << __func__ << ": Failed to create pipe.";
  } else {
    pipe_read_ = fds[0];
    pipe_write_ = fds[1];
    thread_ = std::thread([this] { DaemonRoutine(); });
    if (!thread_.joinable()) {
      LOG(ERROR) << __func__ << ": Server thread is not joinable.";
      ok = false;
    }
  }
  if (!ok) {
    LOG(ERROR) << __func__ << ": Failed to start the daemon.";
    running_ = false;
    connected_ = false;
    restart_requested_ = false;
    return false;
  }
  return true;
}

// Clears running_ first and then writes the pipe byte: the woken loop must already see false, or
// it would go back to waiting.
bool ThreadDaemon::Stop() {
  LOG(INFO) << __func__;
  if (!running_.exchange(false)) {
    LOG(WARNING) << __func__ << ": Daemon is already stopped. No need to close.";
    return false;
  }
  LOG(INFO) << "StopDaemon";
  LOG(INFO) << "NotifyDaemonToStop";
  const uint8_t byte = 0;
  const ssize_t written = TEMP_FAILURE_RETRY(Sys().Write(pipe_write_, &byte, 1));
  if (written != 1) LOG(ERROR) << __func__ << ": Failed to write to notification pipe.";
  if (thread_.joinable()) {
    // A thread cannot join itself, so a Stop arriving on the daemon thread detaches it instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // Closed after the join, when the loop no longer selects on the pipe.
  if (pipe_read_ >= 0) Sys().Close(pipe_read_);
  if (pipe_write_ >= 0) Sys().Close(pipe_write_);
  pipe_read_ = pipe_write_ = -1;
  restart_requested_ = false;
  return true;
}

// Each outer pass is one lifetime of the server socket, and each inner pass is one wake-up of
// Select. The flag is cleared on entry, so another pass happens only if the socket file was
// deleted in the meantime; a stop leaves it false and ends the thread after the teardown below.
void ThreadDaemon::DaemonRoutine() {
  while (restart_requested_) {
    restart_requested_ = false;
    LOG(INFO) << __func__ << ": Daemon is open.";
    if (processor_->OpenServer()) {
      if (processor_->OpenSocketFileMonitor() == -1) {
        LOG(WARNING) << __func__ << ": Unable to monitor socket file.";
      }
      LOG(DEBUG) << __func__ << ": Server socket: " << processor_->GetServerSocket();
      while (running_) {
        CHECK(pipe_read_ >= 0);
        fd_set reads;
        Sys().FdZero(&reads);
        int max_fd = pipe_read_;
        auto add = [&](int fd) {
          if (fd < 0) return;
          Sys().FdSet(fd, &reads);
          max_fd = std::max(max_fd, fd);
        };
        // Read once per pass, so the checks after Select test the same descriptors that were put
        // in the set.
        const int server = processor_->GetServerSocket();
        const int client = processor_->GetClientSocket();
        const int monitor = processor_->GetSocketFileMonitor();
        add(server);
        if (connected_) add(client);
        add(monitor);
        add(pipe_read_);
        LOG(DEBUG) << __func__ << ": Daemon is idle...";
        // Without a timeout this sleeps until a descriptor is ready, hence the pipe for stopping.
        // An error, such as an interrupting signal, rebuilds the set and tests running_ again.
        if (Sys().Select(max_fd + 1, &reads, nullptr, nullptr, nullptr) < 0) continue;
        if (Sys().FdIsSet(pipe_read_, &reads)) {
          HAL_LOG_ANCHOR(kThreadStopNotification, VERBOSE)
              << __func__ << ": Daemon is terminated by notification...";
          LOG(DEBUG) << __func__ << ": Daemon is terminated by notification...";
          Record(AnchorType::kThreadStopNotification, "Daemon is terminated by notification...");
          uint8_t byte;
          (void)TEMP_FAILURE_RETRY(Sys().Read(pipe_read_, &byte, 1));
          // Skips the other descriptors and returns to the loop condition, where a cleared
          // running_ ends the loop.
          continue;
        }
        if (monitor >= 0 && Sys().FdIsSet(monitor, &reads)) {
          // The buffer is read through an inotify_event pointer, so it needs that type's
          // alignment.
          alignas(struct inotify_event) char events[kInotifyBufferSize];
          const ssize_t got = Sys().Read(monitor, events, sizeof(events));
          if (got >= static_cast<ssize_t>(sizeof(struct inotify_event)) &&
              (reinterpret_cast<const struct inotify_event*>(events)->mask & IN_DELETE) != 0 &&
              !processor_->IsSocketFileExisted()) {
            HAL_LOG_ANCHOR(kThreadSocketDeleted, DEBUG)
                << __func__ << ": Socket file is deleted, need to restart...";
            Record(AnchorType::kThreadSocketDeleted, "Socket file is deleted, need to restart...");
            processor_->CloseSocketFileMonitor();
            // Clients can no longer reach a server whose file is gone. Leaving the inner loop
            // closes client and server below, and the outer loop then binds a fresh socket file.
            restart_requested_ = true;
            break;
          }
        }
        // The client is handled before the server, so if it hangs up and a new one connects in the
        // same wake-up, the place is already free for the newcomer.
        if (connected_ && client >= 0 && Sys().FdIsSet(client, &reads) && !processor_->Recv()) {
          HAL_LOG_ANCHOR(kThreadReceiveFailure, ERROR)
              << __func__ << ": Daemon receives from client failed...";
          Record(AnchorType::kThreadReceiveFailure, "Daemon receives from client failed...");
          // SendUplink holds this lock while sending, so the descriptor cannot be closed, and its
          // number reused, in the middle of a send.
          std::lock_guard<std::mutex> lock(mutex_);
          connected_ = false;
          processor_->CloseClient();
        }
        // A waiting connection is accepted even when a client is present; left pending, it would
        // keep the server readable and make Select return at once each time.
        if (server >= 0 && Sys().FdIsSet(server, &reads)) {
          HAL_LOG_ANCHOR(kThreadConnectRequest, DEBUG)
              << __func__ << ": Daemon receives client connect request...";
          Record(AnchorType::kThreadConnectRequest, "Daemon receives client connect request...");
          DurationTracker tracker(AnchorType::kThreadAccept, "Accept Thread client");
          LOG(DEBUG) << __func__ << ": Start processing connect request from client.";
          const int fd = processor_->AcceptClient();
          if (fd == -1) {
            LOG(WARNING) << __func__ << ": Unable to accept client.";
          } else if (processor_->GetClientSocket() < 0 && !connected_.exchange(true)) {
            std::lock_guard<std::mutex> lock(mutex_);
            processor_->SetClientSocket(fd);
            LOG(INFO) << __func__ << ": Successfully accepted new client.";
          } else {
            // The existing client keeps its place, and the extra descriptor is still owned here,
            // so it must be closed.
            Sys().Close(fd);
            LOG(WARNING) << __func__ << ": Already connected to another client.";
          }
        }
      }
    }
    LOG(INFO) << __func__ << ": Daemon is closed.";
    {
      // Runs on both stop and restart; clearing the flag under the lock makes later SendUplink
      // calls return early.
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = false;
      processor_->CloseClient();
    }
    processor_->CloseServer();
    processor_->CloseSocketFileMonitor();
  }
}

// Checks the packet, strips its header and sends the rest. For 70 00 00 03 00 AA BB CC the length
// is 3, 3 + 5 matches the 8 bytes present, and AA BB CC goes to the client.
void ThreadDaemon::SendUplink(const hci::HalPacket& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) {
    LOG(WARNING) << __func__ << ": Daemon is not running.";
    return;
  }
  if (!connected_) {
    LOG(WARNING) << __func__ << ": Thread HAL is not connected.";
    return;
  }
  if (packet.empty()) {
    LOG(WARNING) << __func__ << ": Data is empty.";
    return;
  }
  // A malformed packet sends nothing: the client never sees an empty frame.
  if (packet.size() < kThreadHeaderSize) {
    LOG(WARNING) << __func__ << ": Invalid vendor data format.";
    return;
  }
  if (packet.GetType() != static_cast<uint8_t>(hci::HciPacketType::kThreadData)) return;
  // Indexes 3 and 4 exist because shorter packets returned above.
  const size_t length = packet[3] | (packet[4] << 8);
  if (packet.size() != length + kThreadHeaderSize) {
    LOG(WARNING) << __func__ << ": Data size does not match with the actual data.";
    return;
  }
  // On a sequenced-packet socket, an empty message would look to the client like the end of the
  // connection.
  if (length == 0) return;
  processor_->Send(std::vector<uint8_t>(packet.begin() + kThreadHeaderSize, packet.end()));
}

// Called from Recv on the daemon thread. A 300-byte payload is sent on as 70 00 00 2C 01 followed
// by its bytes.
void ThreadDaemon::HandleDownlink(const hci::HalPacket& payload) {
  // Matches only this exact three-byte payload; a longer one starting with the same bytes is
  // forwarded as data.
  if (payload.bytes() == std::vector<uint8_t>{0x80, 0x01, 0x04}) {
    HAL_LOG_ANCHOR(kThreadHardwareReset, WARNING) << __func__ << ": Hardware reset from Thread HAL.";
    Record(AnchorType::kThreadHardwareReset, "Hardware reset from Thread HAL.");
    // Removes the socket file; the process ends here.
    processor_->CloseServer();
    // SIGKILL runs no destructors, which is why the socket file has to be removed beforehand.
    Sys().Kill(getpid(), SIGKILL);
    return;
  }
  std::vector<uint8_t> bytes{0x70, 0x00, 0x00, static_cast<uint8_t>(payload.size()),
                             static_cast<uint8_t>(payload.size() >> 8)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  if (packet_callback_) (*packet_callback_)(hci::HalPacket(std::move(bytes)));
}

}  // namespace bluetooth_hal::thread
