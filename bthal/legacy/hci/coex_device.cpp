// Exchanges four-byte messages with a coexistence driver: a poll thread reads its events, and
// BtSend writes frames around changes of BT_REG_ON. Opening creates the device descriptor, a
// socket pair and a session shared with the thread; closing one socket end hangs up the other and
// so wakes the thread. The device descriptor is closed by whoever swaps it out of coex_fd_, or by
// a thread that had to be abandoned, which keeps it from being closed twice. Locks are taken in
// the order mutex_, then the session's mutex.
#define LOG_TAG "coex_device"

#include "bthal/legacy/hci/coex_device.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>

#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bthal/legacy/debug/debug_central.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::coex_device {
namespace {

using android::base::StringPrintf;
using V1_1::velkhost::debug::DebugCentral;

constexpr char kCoexDevice[] = "/dev/wbrc";
constexpr uint8_t kBigHammerError = 0x7F;

void Record(uint8_t kind, const std::string& text) { DebugCentral::Get().UpdateRecord(kind, text); }

// Closes a descriptor held in `fd` once; -1 afterwards.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// One poll thread's descriptors, copies of its settings and its end.
struct CoexDevice::Session {
  // Keeps the number even after coex_fd_ has moved on, so the thread can check whether the shared
  // descriptor is still its own.
  int device_fd = -1;
  int socket_fd = -1;
  // The callback and delay are copies, so a later DeviceOpen cannot change them under a thread
  // that is still running.
  std::function<void()> reset_callback;
  int delay_ms = 0;
  std::atomic<bool> running{true};
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;      // guarded by mutex
  bool orphaned = false;  // guarded by mutex: the thread closes its descriptors itself
  // Tells EndPollThread that ReadEvent already closed the device; closing the number again could
  // hit a descriptor opened since.
  bool device_closed = false;  // poll thread only
};

// Checks byte 0, then byte 2, then byte 3; byte 1 is not looked at. With 01 in bytes 0 and 2, a
// last byte of 43 gives kDeassertRegOnWithAck, and a first byte of 02 gives kUnexpected whatever
// follows.
DriverEvent ClassifyDriverEvent(const uint8_t (&event)[4]) {
  if (event[0] != 0x01) return DriverEvent::kUnexpected;
  if (event[2] != 0x01) return DriverEvent::kUnknown;
  if (event[3] == 0x42) return DriverEvent::kDeassertRegOn;
  if (event[3] == 0x43) return DriverEvent::kDeassertRegOnWithAck;
  return DriverEvent::kOther;
}

CoexDevice& CoexDevice::Get() {
  static auto* device = new CoexDevice();
  return *device;
}

CoexDevice::CoexDevice() { SetErrorReporterForTesting(nullptr); }

CoexDevice::~CoexDevice() { DeviceClose(); }

// A null reporter installs the default one. The poll thread reads reporter_ without a lock, so it
// must be set before DeviceOpen starts that thread.
void CoexDevice::SetErrorReporterForTesting(ErrorReporter reporter) {
  if (!reporter) {
    reporter = [](uint8_t code, const std::string& text) {
      DebugCentral::Get().ReportBqrError(code, text);
    };
  }
  reporter_ = std::move(reporter);
}

void CoexDevice::SetCloseTimeoutForTesting(std::chrono::milliseconds timeout) {
  close_timeout_ = timeout;
}

bool CoexDevice::HasSockets() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sock_fds_[0] >= 0 || sock_fds_[1] >= 0;
}

// While a poll thread is running this returns true and ignores the new callback and delay. A
// thread that ended by itself is joined and its sockets are closed before a new session starts.
bool CoexDevice::DeviceOpen(std::function<void()> reset_callback, int reg_on_delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  LOG(INFO) << StringPrintf("%s", "DeviceOpen");
  if (session_ != nullptr) {
    bool done;
    {
      std::lock_guard<std::mutex> session_lock(session_->mutex);
      done = session_->done;
    }
    if (!done) {
      LOG(INFO) << StringPrintf("%s: poll thread already running", "DeviceOpen");
      return true;
    }
    ClosePollThreadLocked();  // a thread that ended by itself
  }
  // The device may still be open from a call whose socket pair failed; it is then used again.
  if (coex_fd_.load() < 0) {
    int fd;
    do {
      fd = platform::OpenPath(kCoexDevice, O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      LOG(ERROR) << StringPrintf("Failed to open the coex device!! Error: %s", strerror(errno));
      return false;
    }
    coex_fd_ = fd;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sock_fds_) != 0) {
    // Copied at once, because the logging calls below may change errno.
    const std::string error = strerror(errno);
    LOG(ERROR) << StringPrintf("Failed to create socket pair!! Error: %s", error.c_str());
    Record(0x57, StringPrintf("%s, Failed to create socket pair!! Error: %s", "DeviceOpen",
                              error.c_str()));
    // Marks both ends as unused, so a later close does not act on leftover numbers.
    sock_fds_[0] = sock_fds_[1] = -1;
    return false;
  }
  reg_on_delay_ms_ = reg_on_delay_ms;
  auto session = std::make_shared<Session>();
  session->device_fd = coex_fd_.load();
  session->socket_fd = sock_fds_[0];
  session->reset_callback = std::move(reset_callback);
  session->delay_ms = reg_on_delay_ms;
  session_ = session;
  // The captured shared pointer keeps the session alive after session_ is reset, which a detached
  // thread relies on. The thread uses this as well, so the object must outlive it.
  poll_thread_ = std::thread([this, session] { PollEventThread(session); });
  LOG(INFO) << StringPrintf("%s return upon created fd: %d", "DeviceOpen", coex_fd_.load());
  return true;
}

void CoexDevice::PollEventThread(std::shared_ptr<Session> session) {
  pthread_setname_np(pthread_self(), "BT_COEX_THREAD");
  LOG(INFO) << StringPrintf("%s: Thread created fd = %d", "PollEventThread", session->device_fd);
  while (session->running.load()) {
    // The wait has no time limit, so the socket is what lets a close end it while the driver is
    // silent.
    struct pollfd fds[2] = {{session->device_fd, POLLIN, 0},
                            {session->socket_fd, POLLHUP | POLLERR, 0}};
    const int result = poll(fds, 2, -1);
    if (result < 0) {
      if (errno == EINTR) continue;
      LOG(ERROR) << StringPrintf("%s: Cannot poll for fds: %s", "PollEventThread",
                                 strerror(errno));
      break;
    }
    // Driver input goes first when both are ready. The event is read, and the loop condition then
    // ends the thread because the closer has cleared running.
    if (fds[1].revents != 0 && (fds[0].revents & POLLIN) == 0) {
      LOG(INFO) << StringPrintf("%s: socket event", "PollEventThread");
      Record(0x5A, StringPrintf("%s, socket event", "PollEventThread"));
      break;  // only a close hangs the socket up
    }
    // Tested before the hang-up flags, so an event that is still readable is handled before the
    // thread leaves.
    if (fds[0].revents & POLLIN) {
      LOG(INFO) << StringPrintf("%s: POLLIN", "PollEventThread");
      if (!ReadEvent(*session)) break;
      continue;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      LOG(INFO) << StringPrintf("%s: (POLLHUP | POLLERR)", "PollEventThread");
      break;
    }
  }
  EndPollThread(*session);
}

// Returns true to go on polling and false to end the thread. Malformed and unrelated events are
// logged or ignored and polling continues; a reset event is acted on and ends the thread.
bool CoexDevice::ReadEvent(Session& session) {
  uint8_t event[4] = {};
  ssize_t n;
  do {
    n = bluetooth_hal::util::SystemCallWrapper::GetWrapper().Read(session.device_fd, event,
                                                                   sizeof(event));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    LOG(ERROR) << StringPrintf("%s Cannot read from wlbt driver: %s", "ReadEvent",
                               strerror(errno));
    // A device that hung up keeps failing: stop then.
    struct pollfd fd = {session.device_fd, 0, 0};
    // Polling with no events requested and no wait still reports hang-up and error flags. Without
    // this check a dead device would make the loop spin on failing reads.
    return poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }
  if (n == 0) return false;  // end of file: nothing more will come
  if (n < static_cast<ssize_t>(sizeof(event))) {
    LOG(ERROR) << StringPrintf("%s Short wlbt driver event of %zd bytes", "ReadEvent", n);
    return true;
  }
  LOG(INFO) << StringPrintf("%s Read wlbt driver event: 0x%X", "ReadEvent", event[3]);
  const DriverEvent kind = ClassifyDriverEvent(event);
  if (kind == DriverEvent::kUnexpected) {
    LOG(INFO) << StringPrintf("%s Got unexpected message", "ReadEvent");
    return true;
  }
  if (kind == DriverEvent::kUnknown) {
    LOG(INFO) << StringPrintf("%s received unknown event", "ReadEvent");
    return true;
  }
  if (kind == DriverEvent::kOther) return true;

  // The big hammer: the driver takes BT_REG_ON down.
  if (session.reset_callback) session.reset_callback();
  LOG(INFO) << StringPrintf("%s Sleep : %d ms", "ReadEvent", session.delay_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(session.delay_ms));
  // Sent before the device is closed below, since BtSend writes to the descriptor in coex_fd_.
  if (kind == DriverEvent::kDeassertRegOnWithAck) BtSend(this, kAckResetComplete);
  LOG(INFO) << StringPrintf("%s", "DeviceClose");
  LOG(INFO) << StringPrintf("%s", "ClosePollThread");
  session.running = false;
  int fd = session.device_fd;
  // Closes the device only if coex_fd_ still holds this session's number. If a closer has swapped
  // it out already, the exchange fails and nothing is closed here.
  if (coex_fd_.compare_exchange_strong(fd, -1)) {
    LOG(INFO) << StringPrintf("%s: close(coex_fd_:%d)", "DeviceClose", fd);
    CloseDeviceFd(fd);
    session.device_closed = true;
  }
  reporter_(kBigHammerError, "restart bt due to receiving Big Hammer Event!");
  return false;
}

void CoexDevice::EndPollThread(Session& session) {
  // Settles the race with a closer that times out: either the closer sees done and joins, or this
  // thread sees orphaned and cleans up after itself.
  std::lock_guard<std::mutex> lock(session.mutex);
  if (session.orphaned) {
    // Given up on by a close: nobody else touches these any more.
    if (!session.device_closed) CloseDeviceFd(session.device_fd);
    close(session.socket_fd);
  } else if (!session.device_closed) {
    int fd = session.device_fd;
    // In the normal case the socket is left to the closer, which closes it after the join.
    if (coex_fd_.compare_exchange_strong(fd, -1)) CloseDeviceFd(fd);
  }
  LOG(INFO) << StringPrintf("%s: Thread done", "PollEventThread");
  Record(0x5B, StringPrintf("%s, Thread done", "PollEventThread"));
  // Set last, once the device has been dealt with, because the closer goes on as soon as it sees
  // it.
  session.done = true;
  session.ended.notify_all();
}

void CoexDevice::ClosePollThread() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClosePollThreadLocked();
}

// The caller must hold mutex_. Does nothing harmful when no session or socket exists, so
// DeviceClose can run it at any time.
void CoexDevice::ClosePollThreadLocked() {
  LOG(INFO) << StringPrintf("%s", "ClosePollThread");
  if (session_ != nullptr) session_->running = false;
  // The hang-up wakes the poll.
  if (sock_fds_[1] >= 0) {
    LOG(INFO) << StringPrintf("%s: close socket fds_1", "ClosePollThread");
    Record(0x59, StringPrintf("%s, close socket fds_1", "ClosePollThread"));
    CloseFd(sock_fds_[1]);
  }
  bool orphaned = false;
  if (session_ != nullptr) {
    LOG(INFO) << StringPrintf("%s: pthread_join", "ClosePollThread");
    std::unique_lock<std::mutex> session_lock(session_->mutex);
    // The wait releases the session's mutex, which the thread needs to set done. If the thread has
    // ended already, it returns at once.
    if (!session_->ended.wait_for(session_lock, close_timeout_, [&] { return session_->done; })) {
      // Stuck (in the reset action, say): it closes its own descriptors when
      // it ends; ending a thread from outside would leave its locks held.
      LOG(ERROR) << StringPrintf("%s: PollEventThread Stuck!", "coex_close_timeout");
      Record(0x5C, StringPrintf("%s: PollEventThread Stuck!", "coex_close_timeout"));
      session_->orphaned = true;
      orphaned = true;
      int fd = session_->device_fd;
      // Forgets the descriptor without closing it: the stuck thread will do that, and a new
      // DeviceOpen has to open its own.
      coex_fd_.compare_exchange_strong(fd, -1);
    }
    // Unlocked before the reset below, which may destroy the session along with this mutex.
    session_lock.unlock();
    if (orphaned) {
      poll_thread_.detach();
    } else if (poll_thread_.joinable()) {
      poll_thread_.join();
    }
    session_.reset();
  }
  if (sock_fds_[0] >= 0) {
    // A stuck thread still holds this end and closes it itself, so only the number is forgotten.
    if (!orphaned) {
      LOG(INFO) << StringPrintf("%s: close socket fds_0", "ClosePollThread");
      Record(0x58, StringPrintf("%s, close socket fds_0", "ClosePollThread"));
      close(sock_fds_[0]);
    }
    sock_fds_[0] = -1;
  }
}

void CoexDevice::DeviceClose() {
  std::lock_guard<std::mutex> lock(mutex_);
  LOG(INFO) << StringPrintf("%s", "DeviceClose");
  ClosePollThreadLocked();
  // Done after the thread has been dealt with. The exchange yields -1 if the thread closed the
  // device or was left to close it.
  const int fd = coex_fd_.exchange(-1);
  if (fd >= 0) {
    LOG(INFO) << StringPrintf("%s: close(coex_fd_:%d)", "DeviceClose", fd);
    CloseDeviceFd(fd);
  }
}

void CoexDevice::CloseDeviceFd(int fd) {
  // Shared with BtSend, so a descriptor is not closed in the middle of a write. Callers take it
  // out of coex_fd_ first, so a later writer cannot load the closed number.
  std::lock_guard<std::mutex> lock(fd_mutex_);
  close(fd);
}

bool CoexDevice::BtRegOnCoordinate(CoexDevice* device, bool enabling, bool after) {
  LOG(INFO) << StringPrintf("%s: enabling = %d, after= %d", "BtRegOnCoordinate", enabling, after);
  // Enabling with after false gives kBeforeRegOn; disabling with after true gives kAfterRegOff.
  const BT2WLMessage message = enabling ? (after ? kAfterRegOn : kBeforeRegOn)
                                        : (after ? kAfterRegOff : kBeforeRegOff);
  return BtSend(device, message);
}

bool CoexDevice::BtSend(CoexDevice* device, BT2WLMessage message) {
  static constexpr uint8_t kCodes[] = {0x81, 0x45, 0x46, 0x47, 0x48};
  if (device == nullptr || message < kAckResetComplete || message > kAfterRegOn) return false;
  // The table is indexed by the distance from kAckResetComplete, so it must follow the order of
  // the enum. kAckResetComplete takes the first entry and is sent as 02 02 04 81; the other
  // messages carry 03 as their third byte.
  const uint8_t code = kCodes[message - kAckResetComplete];
  const uint8_t frame[4] = {0x02, 0x02, static_cast<uint8_t>(message == kAckResetComplete ? 0x04 : 0x03),
                            code};
  LOG(INFO) << StringPrintf("%s msg: 0x%X", "BtSend", code);
  LOG(INFO) << StringPrintf("%s", "WriteEvent");
  ssize_t n;
  {
    std::lock_guard<std::mutex> lock(device->fd_mutex_);
    // Loaded under the lock that CloseDeviceFd takes, so the number stays valid for the whole
    // write, retries included.
    const int fd = device->coex_fd_.load();
    do {
      n = bluetooth_hal::util::SystemCallWrapper::GetWrapper().Write(fd, frame, sizeof(frame));
    } while (n < 0 && errno == EINTR);
  }
  if (n != static_cast<ssize_t>(sizeof(frame))) {
    // A partial frame tells the driver nothing it can use.
    LOG(ERROR) << "Failed to write the message to coex device!!";
    return false;
  }
  return true;
}

}  // namespace android::hardware::bluetooth::coex_device
