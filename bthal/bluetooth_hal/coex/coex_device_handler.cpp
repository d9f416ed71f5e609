// Exchanges four-byte frames with the Wi-Fi coexistence device so that Bluetooth and Wi-Fi can
// agree on power changes. Open starts a thread that polls the device; a request to drop the
// Bluetooth power line makes it clean up the active transport, wait, and acknowledge if asked.
// Other threads send messages through CoordinateBtRegOn. Opening and closing are serialized by
// mutex_, while writes use the separate fd_mutex_, so the polling thread can still write while
// Close holds mutex_ and waits for it.
#define LOG_TAG "bluetooth_hal.extensions.brcm_coex"

#include "bthal/bluetooth_hal/coex/coex_device_handler.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::extensions::brcm_coex {
namespace {

constexpr char kCoexDevice[] = "/dev/wbrc";
constexpr size_t kFrameSize = 4;

struct MessageInfo {
  std::string_view name;
  uint8_t frame[kFrameSize];
};

// Info indexes this table by enum value minus one, so the order of the rows must follow the enum.
constexpr MessageInfo kMessages[] = {
    {"kCmdResetWifi", {0x02, 0x02, 0x03, 0x41}},
    {"kAckResetComplete", {0x02, 0x02, 0x04, 0x81}},
    {"kCmdBtBeforeRegOff", {0x02, 0x02, 0x03, 0x45}},
    {"kCmdBtAfterRegOff", {0x02, 0x02, 0x03, 0x46}},
    {"kCmdBtBeforeRegOn", {0x02, 0x02, 0x03, 0x47}},
    {"kCmdBtAfterRegOn", {0x02, 0x02, 0x03, 0x48}},
};

const MessageInfo* Info(BtToWlanMessage message) {
  const int value = static_cast<int>(message);
  // Guards the array access: value 3 gives row 2, the frame ending in 0x45, while 0 or 7 gives
  // null.
  if (value < 1 || value > 6) return nullptr;
  return &kMessages[value - 1];
}

std::string Hex(uint8_t value) { return android::base::StringPrintf("%x", value); }

// Driver events: [b0 b1 b2 b3].
constexpr uint8_t kEventFromDriver = 0x01;
constexpr uint8_t kEventRegOn = 0x01;
constexpr uint8_t kDeassertRegOn = 0x42;
constexpr uint8_t kDeassertRegOnWithAck = 0x43;

}  // namespace

std::string_view BtToWlanMessageToString(BtToWlanMessage message) {
  const MessageInfo* info = Info(message);
  return info ? info->name : "Unknown BtToWlanMessage";
}

CoexDeviceHandler& CoexDeviceHandler::GetHandler() {
  // Built on first use; the language makes this safe when several threads call at the same time.
  static const std::unique_ptr<CoexDeviceHandler> kHandler =
      hci::MakeRouterClient<CoexDeviceHandler>();
  return *kHandler;
}

void CoexDeviceHandler::Start() { GetHandler().OpenWithRetry(); }

CoexDeviceHandler::CoexDeviceHandler(CoexOpenTiming timing) : timing_(timing) {}

CoexDeviceHandler::~CoexDeviceHandler() { Close(); }

void CoexDeviceHandler::CleanupActiveTransport() {
  // Only a transport that exists can be active; do not create one here.
  if (transport::TransportInterface::GetTransportType() == transport::TransportType::kUnknown) {
    return;
  }
  transport::TransportInterface* transport = transport::TransportInterface::GetTransport();
  if (transport != nullptr && transport->IsTransportActive()) transport->Cleanup();
}

// Blocks the caller: each failed attempt, the last included, is followed by a sleep of
// retry_interval. The logged attempt counts from 0.
void CoexDeviceHandler::OpenWithRetry() {
  CleanupActiveTransport();
  for (int attempt = 0; attempt < timing_.open_attempts; ++attempt) {
    if (Open()) {
      LOG(INFO) << "OpenWithRetry"
                << ": Open the coex device successfully. (attempt:" << attempt
                << ", total:" << timing_.open_attempts << ").";
      return;
    }
    std::this_thread::sleep_for(timing_.retry_interval);
  }
  LOG(WARNING) << "OpenWithRetry"
               << ": Fail to open the coex device.";
}

bool CoexDeviceHandler::Open() {
  LOG(INFO) << "Open";
  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread stays joinable after its loop has ended by itself, and assigning a new thread
    // over a joinable one would terminate the process. Such a leftover therefore counts as busy
    // too.
    busy = coex_fd_.load() >= 0 || poll_thread_.joinable();
  }
  if (busy) {
    LOG(WARNING) << "Open"
                 << ": Device already open or thread running. Closing first.";
    // Called with the lock released, since Close takes the same non-recursive mutex_ and would
    // otherwise deadlock.
    Close();
  }

  std::lock_guard<std::mutex> lock(mutex_);
  auto& sys = util::SystemCallWrapper::GetWrapper();
  const int fd = sys.Open(platform::ResolvePath(kCoexDevice).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "Open"
               << ": Failed to open the coex device " << kCoexDevice
               << ", error: " << strerror(errno);
    return false;
  }
  // The pair is a wake-up line for the polling thread, which polls without a time-out: closing end
  // 1 raises POLLHUP on end 0. No data is sent over it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sock_fds_) != 0) {
    LOG(ERROR) << "Open"
               << ": Failed to create socket pair, error: " << strerror(errno);
    sys.Close(fd);
    sock_fds_[0] = sock_fds_[1] = -1;
    return false;
  }
  // Both are set before the thread starts, because its routine reads the descriptor once at the
  // top and would leave at once if running_ were still false.
  coex_fd_ = fd;
  running_ = true;
  poll_thread_ = std::thread([this] { PollEventsRoutine(); });
  LOG(INFO) << "Open"
            << ": Return upon created fd: " << fd;
  return true;
}

void CoexDeviceHandler::PollEventsRoutine() {
  const int coex_fd = coex_fd_.load();
  const int sock_fd = sock_fds_[0];
  LOG(INFO) << __func__ << ": Thread created fd = " << coex_fd;
  if (const int error = pthread_setname_np(pthread_self(), "BT_COEX_THREAD"); error != 0) {
    LOG(WARNING) << __func__ << ": Could not set thread name: " << strerror(error);
  }
  while (running_.load()) {
    struct pollfd fds[2] = {{coex_fd, POLLIN, 0}, {sock_fd, POLLHUP | POLLERR, 0}};
    const int result = poll(fds, 2, -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      LOG(ERROR) << __func__ << ": Cannot poll for fds: " << strerror(errno);
      break;
    }
    // Checked again after the wait, so a device event that arrives together with a Close is not
    // acted on.
    if (!running_.load()) break;
    if (fds[1].revents & (POLLHUP | POLLERR)) {
      LOG(INFO) << __func__ << ": Socket event on sock_fds_[0].";
      break;
    }
    // Input comes before the hang-up check, so an event still waiting in a device that has hung up
    // is read first.
    if (fds[0].revents & POLLIN) {
      LOG(INFO) << __func__ << ": POLLIN on coex_fd.";
      if (!ReadDeviceEvent()) break;
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      LOG(INFO) << __func__ << ": (POLLHUP | POLLERR) on coex_fd.";
      break;
    }
  }
  LOG(INFO) << __func__ << ": Thread done.";
}

// Returns whether polling should go on. Short or unknown events are skipped with true; an error,
// the end of file or a handled power request gives false and ends the thread, while the device
// stays open for writing until Close.
bool CoexDeviceHandler::ReadDeviceEvent() {
  uint8_t event[kFrameSize] = {};
  ssize_t n;
  do {
    n = util::SystemCallWrapper::GetWrapper().Read(coex_fd_.load(), event, sizeof(event));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    LOG(ERROR) << __func__ << ": Cannot read from wlbt driver: " << strerror(errno);
    return false;
  }
  if (n == 0) {
    // End of file: nothing more will come, and polling again would spin.
    LOG(INFO) << __func__ << ": Coex device reached end of file.";
    return false;
  }
  if (static_cast<size_t>(n) < sizeof(event)) {
    LOG(WARNING) << __func__ << ": Short wlbt driver event of " << n << " bytes ignored.";
    return true;
  }
  LOG(INFO) << __func__ << ": Read wlbt driver event: 0x" << Hex(event[3]);

  if (event[0] != kEventFromDriver) {
    LOG(INFO) << __func__ << ": Got unexpected message.";
    return true;
  }
  // An event 01 xx 01 43 passes all the checks and is acknowledged; the same with 42 does the
  // cleanup without an acknowledgement, whatever the second byte is.
  if (event[2] != kEventRegOn) {
    LOG(INFO) << __func__ << ": Received unknown event.";
    return true;
  }
  if (event[3] != kDeassertRegOn && event[3] != kDeassertRegOnWithAck) return true;

  LOG(INFO) << __func__ << ": Deassert BT Reg ON.";
  // The transport goes down and the delay passes before the acknowledgement, because that tells
  // the driver the reset is complete.
  CleanupActiveTransport();
  const int delay_ms = config::HalConfigLoader::GetLoader().GetBtRegOnDelayMs();
  LOG(INFO) << __func__ << ": Sleep : " << delay_ms << " ms.";
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  if (event[3] == kDeassertRegOnWithAck) SendBtMessage(BtToWlanMessage::kAckResetComplete);
  return false;
}

bool CoexDeviceHandler::CoordinateBtRegOn(BtToWlanMessage message) {
  LOG(INFO) << __func__ << ": msg = " << BtToWlanMessageToString(message);
  return SendBtMessage(message);
}

bool CoexDeviceHandler::SendBtMessage(BtToWlanMessage message) {
  const MessageInfo* info = Info(message);
  if (info == nullptr) {
    LOG(ERROR) << __func__ << ": Unknown BtToWlanMessage: " << static_cast<int>(message);
    return false;
  }
  LOG(INFO) << __func__ << ": Sending msg = 0x" << Hex(info->frame[3]);
  return WriteDeviceEvent(info->frame);
}

bool CoexDeviceHandler::WriteDeviceEvent(const uint8_t (&frame)[4]) {
  LOG(INFO) << "WriteDeviceEvent";
  ssize_t n;
  {
    // The descriptor is loaded under the lock. Close first swaps it for -1 and then needs this
    // lock to close it, so a writer either finishes on the open descriptor or sees -1 and fails;
    // it cannot hit a number reused by another file.
    std::lock_guard<std::mutex> lock(fd_mutex_);
    const int fd = coex_fd_.load();
    do {
      n = util::SystemCallWrapper::GetWrapper().Write(fd, frame, sizeof(frame));
    } while (n < 0 && errno == EINTR);
  }
  if (n < 0) {
    LOG(ERROR) << "WriteDeviceEvent"
               << ": Failed to write message to coex device: " << strerror(errno);
    return false;
  }
  if (static_cast<size_t>(n) < sizeof(frame)) {
    LOG(WARNING) << "WriteDeviceEvent"
                 << ": Partial write to coex device. Wrote " << n << " expected " << sizeof(frame);
  }
  // A partial write is logged but still counts as sent.
  return true;
}

void CoexDeviceHandler::Close() {
  LOG(INFO) << "Close";
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared before the wake-up so that the woken loop leaves. The exchange also makes a second
  // Close skip the thread and the sockets.
  const bool was_running = running_.exchange(false);
  if (was_running && poll_thread_.joinable()) {
    // Hanging up one end wakes the poll on the other.
    close(sock_fds_[1]);
    // A thread cannot join itself, so when Close runs on the polling thread it is detached
    // instead.
    if (poll_thread_.get_id() == std::this_thread::get_id()) {
      poll_thread_.detach();
    } else {
      poll_thread_.join();
    }
    // Closed after the join, as the thread polls this end until it leaves.
    close(sock_fds_[0]);
    sock_fds_[0] = sock_fds_[1] = -1;
  }
  const int fd = coex_fd_.exchange(-1);
  if (fd >= 0) {
    LOG(INFO) << "Close"
              << ": Close coex_fd: " << fd;
    std::lock_guard<std::mutex> fd_lock(fd_mutex_);
    util::SystemCallWrapper::GetWrapper().Close(fd);
  }
}

}  // namespace bluetooth_hal::extensions::brcm_coex
