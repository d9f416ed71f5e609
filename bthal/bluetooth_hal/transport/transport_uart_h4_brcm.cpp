// Switches Bluetooth power by writing one character to an rfkill state node. PowerControl searches
// for the node anew on each call, opens it, and sends a coexistence message on either side of the
// write. The receiver of those messages is one callback shared by all instances and guarded by a
// mutex.
#define LOG_TAG "bluetooth_hal.transport.uart_h4_brcm"

#include "bthal/bluetooth_hal/transport/transport_uart_h4_brcm.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::transport {
namespace {

constexpr char kRfkillPrefix[] = "/sys/class/rfkill/rfkill";
constexpr char kRfkillTypeBluetooth[] = "bluetooth";
constexpr TransportType kVendorUartH4 = static_cast<TransportType>(101);

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

std::mutex& CoordinatorMutex() {
  // Never freed, so the lock stays valid for a thread that still switches power while static
  // objects are destroyed at exit.
  static std::mutex* const kMutex = new std::mutex();
  return *kMutex;
}

// The caller must hold CoordinatorMutex for as long as it uses the returned reference.
TransportUartH4Brcm::RegOnCoordinator& Coordinator() {
  static auto* const kCoordinator = new TransportUartH4Brcm::RegOnCoordinator();
  return *kCoordinator;
}

void CoordinateBtRegOn(BtRegOnMessage message) {
  TransportUartH4Brcm::RegOnCoordinator coordinator;
  {
    std::lock_guard<std::mutex> lock(CoordinatorMutex());
    // The copy lets the callback run without the lock, so it may itself call SetRegOnCoordinator
    // without a deadlock. A call under way can finish on the old callback after a replacement.
    coordinator = Coordinator();
  }
  if (coordinator) coordinator(message);
}

int OpenDevicePath(const std::string& path, int flags) {
  const std::string host_path = platform::ResolvePath(path);
  if (host_path.empty()) {
    // Sets errno as a failed open would, so callers report both failures the same way.
    errno = EINVAL;
    return -1;
  }
  return Sys().Open(host_path.c_str(), flags | O_CLOEXEC);
}

}  // namespace

void TransportUartH4Brcm::SetRegOnCoordinator(RegOnCoordinator coordinator) {
  std::lock_guard<std::mutex> lock(CoordinatorMutex());
  Coordinator() = std::move(coordinator);
}

TransportType TransportUartH4Brcm::GetInstanceTransportType() const { return kVendorUartH4; }

std::string TransportUartH4Brcm::GetRfkillStatePath() {
  // The first index whose type file cannot be opened ends the search, so the numbering is taken to
  // have no gaps. With wlan at 0 and bluetooth at 1, the result is the state path of rfkill1.
  for (int i = 0;; ++i) {
    const std::string type_path = kRfkillPrefix + std::to_string(i) + "/type";
    const int fd = OpenDevicePath(type_path, O_RDONLY);
    if (fd < 0) {
      const int error = errno;
      LOG(INFO) << __func__ << ": Open(" << type_path << "): " << strerror(error) << " (" << error
                << ").";
      return "";
    }
    char buffer[16] = {};
    // Fifteen bytes are enough for "bluetooth" and its newline, which take ten; a longer name is
    // cut but still cannot match.
    const ssize_t count = TEMP_FAILURE_RETRY(Sys().Read(fd, buffer, 15));
    Sys().Close(fd);
    if (count <= 0) continue;
    std::string type(buffer, static_cast<size_t>(count));
    // The count is above zero here, so back() has a character to look at.
    if (type.back() == '\n') type.pop_back();
    LOG(DEBUG) << __func__ << ": rfkill candidate " << type_path << " is [" << type << "].";
    if (type == kRfkillTypeBluetooth) {
      const std::string state_path = kRfkillPrefix + std::to_string(i) + "/state";
      LOG(INFO) << __func__ << ": Use rfkill " << state_path << ".";
      return state_path;
    }
  }
}

bool TransportUartH4Brcm::PowerControl(bool on) {
  const std::string state_path = GetRfkillStatePath();
  if (state_path.empty()) {
    LOG(INFO) << __func__ << ": Power sequence is not controlled by Bluetooth HAL.";
    return true;
  }
  const int fd = OpenDevicePath(state_path, O_WRONLY);
  if (fd < 0) {
    const int error = errno;
    LOG(ERROR) << __func__ << ": Unable to open rfkill state {" << state_path
               << "}: " << strerror(error) << " (" << error << ")";
    return false;
  }
  // Sent only once the node is open, so a failed open produces no messages.
  CoordinateBtRegOn(on ? BtRegOnMessage::kCmdBtBeforeRegOn : BtRegOnMessage::kCmdBtBeforeRegOff);
  const char value = on ? '1' : '0';
  const ssize_t written = TEMP_FAILURE_RETRY(Sys().Write(fd, &value, 1));
  // Saved at once, because the callback and Close may both overwrite errno.
  const int error = errno;
  // Sent even when the write failed, so a before message is not left without its after message.
  CoordinateBtRegOn(on ? BtRegOnMessage::kCmdBtAfterRegOn : BtRegOnMessage::kCmdBtAfterRegOff);
  Sys().Close(fd);
  if (written != 1) {
    LOG(ERROR) << __func__ << ": Failed to change rfkill state: " << strerror(error) << " ("
               << error << ")";
    return false;
  }
  return true;
}

}  // namespace bluetooth_hal::transport
