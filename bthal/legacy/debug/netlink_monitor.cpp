// Registers this process with the kernel over a netlink socket, waits for notifications that name
// a log buffer, and copies the named /dev file to a time-stamped text file. The loop polls the
// socket and a wake-up pipe together. A message from the kernel goes through
// NetlinkLogBufferNames, and each name found goes to dump_log_buffer, which checks it, copies the
// content and then trims the old copies. The copying runs on the loop's own thread, so the next
// notification is read only after it ends.
#define LOG_TAG "bthal.debug_central"

// The kernel-log monitor thread of the legacy debug centre.

#include "bthal/legacy/debug/netlink_monitor.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "bthal/legacy/debug/debug_central.h"
#include "platform/netlink/netlink_socket.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using android::base::StringPrintf;

constexpr size_t kReceiveBuffer = 4096;
constexpr char kWakelockLogPrefix[] = "bt_activity_wakelock_";

// Copies byte by byte because a message in the buffer need not be aligned for a direct 32-bit
// load; the value stays in host byte order, as netlink headers use.
uint32_t Read32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, sizeof(value));
  return value;
}

uint16_t Read16(const uint8_t* at) {
  uint16_t value;
  memcpy(&value, at, sizeof(value));
  return value;
}

std::string WakelockLogPath() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  return std::string(DebugCentral::kWakelockLogDir) + kWakelockLogPrefix + stamp + ".txt";
}

}  // namespace

// Walks the netlink messages packed in one datagram and collects the payload of each log-buffer
// notification. The offset never passes size, so size - offset cannot wrap. A malformed length
// ends the walk, but names found before it are still returned.
std::vector<std::string> NetlinkLogBufferNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  size_t offset = 0;
  while (size - offset >= kNetlinkHeaderSize) {
    const uint8_t* message = data + offset;
    const uint32_t length = Read32(message);
    // A length below the header size could stall the walk, and one beyond the remaining bytes
    // would read past the buffer.
    if (length < kNetlinkHeaderSize || length > size - offset) break;
    if (Read16(message + 4) == kLogBufferNotification) {
      const char* payload = reinterpret_cast<const char*>(message + kNetlinkHeaderSize);
      // The payload may lack a terminating NUL, so strnlen stops at the message end. A message
      // with no payload yields an empty name, which dump_log_buffer rejects.
      names.emplace_back(payload, strnlen(payload, length - kNetlinkHeaderSize));
    }
    // Messages start on 4-byte boundaries: length 18 advances by 20. If the last message ends
    // without its padding, the rounded length reaches or exceeds what is left and the walk stops.
    const size_t aligned = (static_cast<size_t>(length) + 3) & ~size_t{3};
    if (aligned >= size - offset) break;
    offset += aligned;
  }
  return names;
}

// Rejecting slashes and the two dot names keeps "/dev/" + name directly inside /dev.
bool IsPlainLogBufferName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Builds a bare header with no payload: length at byte 0, type at 4 and sender port at 12. The
// flags and sequence number between them stay zero.
std::vector<uint8_t> NetlinkRegistration(uint32_t port_id) {
  std::vector<uint8_t> message(kNetlinkHeaderSize, 0);
  const uint32_t length = kNetlinkHeaderSize;
  memcpy(&message[0], &length, 4);
  memcpy(&message[4], &kLogBufferNotification, 2);
  memcpy(&message[12], &port_id, 4);
  return message;
}

// Deletes the oldest wake-lock copies by modification time until at most kWakelockLogLimit remain,
// if every removal succeeds. A failed removal is logged and the rest are still tried.
void DebugCentral::enforce_log_file_limit() {
  DIR* dir = opendir(platform::ResolvePath(kWakelockLogDir).c_str());
  if (dir == nullptr) {
    LOG(ERROR) << StringPrintf("Failed to open log directory '%s': %s", kWakelockLogDir,
                               strerror(errno));
    return;
  }
  struct Entry {
    timespec modified;
    bool known;
    std::string path;
  };
  std::vector<Entry> files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The directory also holds other logs, such as the health log; without the prefix test they
    // would be counted and deleted.
    if (!name.starts_with(kWakelockLogPrefix)) continue;
    const std::string path = kWakelockLogDir + name;
    struct stat info{};
    const bool known = stat(platform::ResolvePath(path).c_str(), &info) == 0;
    files.push_back({info.st_mtim, known, path});
  }
  closedir(dir);
  if (files.size() <= kWakelockLogLimit) return;
  // Oldest first; an entry that cannot be examined never counts as older.
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
    // Entries without a known time sort last and compare equal to each other, which keeps the
    // ordering consistent for stable_sort.
    if (!a.known || !b.known) return a.known && !b.known;
    return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                  : a.modified.tv_nsec < b.modified.tv_nsec;
  });
  // Adding to i avoids an unsigned subtraction. With 53 files and a limit of 50, indexes 0, 1 and
  // 2 are removed.
  for (size_t i = 0; i + kWakelockLogLimit < files.size(); ++i) {
    if (remove(platform::ResolvePath(files[i].path).c_str()) == 0) {
      LOG(INFO) << StringPrintf("Removed old log file: %s", files[i].path.c_str());
    } else {
      LOG(ERROR) << StringPrintf("Failed to remove old log file '%s': %s", files[i].path.c_str(),
                                 strerror(errno));
    }
  }
}

// Returns without trimming old copies if the name is rejected or either file cannot be opened. A
// failed read or write is only logged, and the permission and trimming steps still run.
void DebugCentral::dump_log_buffer(const std::string& name) {
  if (name.empty()) {
    LOG(ERROR) << "Received empty log name. Ignoring.";
    return;
  }
  // The name comes from outside: it must stay a file of /dev.
  if (!IsPlainLogBufferName(name)) {
    LOG(ERROR) << StringPrintf("Log buffer name '%s' is not a plain file name. Ignoring.",
                               name.c_str());
    return;
  }
  const std::string source = "/dev/" + name;
  const std::string host_source = platform::ResolvePath(source);
  struct stat info{};
  if (stat(host_source.c_str(), &info) != 0) {
    LOG(ERROR) << StringPrintf("Source log buffer '%s' does not exist: %s", source.c_str(),
                               strerror(errno));
    return;
  }
  const std::string destination = WakelockLogPath();
  const std::string host_destination = platform::ResolvePath(destination);
  LOG(INFO) << StringPrintf("Notification for '%s'. Dumping to '%s'", name.c_str(),
                            destination.c_str());
  {
    // The inner scope closes both descriptors before the permissions are set and old files are
    // trimmed.
    android::base::unique_fd in(
        TEMP_FAILURE_RETRY(open(host_source.c_str(), O_RDONLY | O_CLOEXEC)));
    if (in < 0) {
      LOG(ERROR) << StringPrintf("Failed to open source log buffer '%s': %s", source.c_str(),
                                 strerror(errno));
      return;
    }
    android::base::unique_fd out(TEMP_FAILURE_RETRY(
        open(host_destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)));
    if (out < 0) {
      LOG(ERROR) << StringPrintf("Failed to open destination file '%s': %s",
                                 destination.c_str(), strerror(errno));
      return;
    }
    std::string content;
    if (!android::base::ReadFdToString(in, &content) ||
        !android::base::WriteFully(out, content.data(), content.size())) {
      LOG(ERROR) << "Failed to write to destination file.";
    } else {
      LOG(INFO) << StringPrintf("Dump complete for %s", name.c_str());
    }
  }
  // The mode given to open is reduced by the umask and ignored for a file that already exists, so
  // 0644 is set explicitly.
  if (chmod(host_destination.c_str(), 0644) != 0) {
    LOG(ERROR) << StringPrintf("Failed to set permissions for %s: %s", destination.c_str(),
                               strerror(errno));
  }
  enforce_log_file_limit();
}

void DebugCentral::netlink_monitor_loop() {
  LOG(INFO) << "Netlink monitor thread started.";
  std::unique_ptr<platform::NetlinkSocket> socket = platform::OpenNetlinkSocket(kNetlinkProtocol);
  if (socket == nullptr) {
    LOG(ERROR) << StringPrintf("Failed to create netlink socket: %s", strerror(errno));
    return;
  }
  // The same id is bound as the socket's port and sent in the registration, so the kernel is told
  // the address this socket listens on.
  const uint32_t pid = static_cast<uint32_t>(getpid());
  if (!socket->Bind(pid)) {
    LOG(ERROR) << StringPrintf("Failed to bind netlink socket: %s", strerror(errno));
    return;
  }
  LOG(INFO) << StringPrintf("Sending PID registration message to kernel. PID: %d", pid);
  const std::vector<uint8_t> registration = NetlinkRegistration(pid);
  if (socket->SendToKernel(registration.data(), registration.size()) < 0) {
    LOG(ERROR) << StringPrintf("Failed to send PID registration message to kernel: %s",
                               strerror(errno));
    return;
  }
  LOG(INFO) << "Successfully sent PID registration message.";
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    LOG(ERROR) << StringPrintf("Failed to create wakeup pipe: %s", strerror(errno));
    return;
  }
  // Non-blocking, so the one-byte read in the loop cannot hang the thread if the pipe turns out
  // empty.
  if (fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK) != 0) {
    LOG(ERROR) << StringPrintf("Failed to set non-blocking on pipe read end: %s",
                               strerror(errno));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return;
  }
  wakeup_read_fd_ = pipe_fds[0];
  // Stored after the read end: this atomic store publishes the pipe to other threads, which find
  // the initial -1 before the first pipe exists.
  wakeup_write_fd_ = pipe_fds[1];

  std::vector<uint8_t> buffer(kReceiveBuffer);
  while (monitor_running_) {
    pollfd fds[2] = {{socket->Fd(), POLLIN, 0}, {wakeup_read_fd_, POLLIN, 0}};
    // Waits without a timeout, so lowering monitor_running_ alone is not noticed until a
    // descriptor becomes ready or a signal interrupts the call.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      LOG(ERROR) << StringPrintf("poll() failed: %s", strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint32_t sender = 0;
      const ssize_t received = socket->Receive(buffer.data(), buffer.size(), &sender);
      // Only the kernel names log buffers.
      if (received >= static_cast<ssize_t>(kNetlinkHeaderSize) && sender != 0) {
        LOG(WARNING) << StringPrintf("Ignoring netlink message from port %u.", sender);
      } else if (received >= static_cast<ssize_t>(kNetlinkHeaderSize)) {
        for (const std::string& name : NetlinkLogBufferNames(buffer.data(), received)) {
          dump_log_buffer(name);
        }
      }
    }
    // The byte only ends the wait; the loop condition decides whether to leave. The flag must
    // therefore be lowered before the byte is written, or the thread goes back to waiting.
    if (fds[1].revents & POLLIN) {
      char byte;
      (void)TEMP_FAILURE_RETRY(read(wakeup_read_fd_, &byte, 1));
      LOG(INFO) << "Received shutdown signal via pipe.";
    }
  }
  socket.reset();
  // StopMonitor closes both ends once the thread has ended: it may still
  // write its wake-up after the loop saw the flag go down.
  LOG(INFO) << "Netlink monitor thread finished.";
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
