// Drives the Bluetooth controller's power, transport and sleep signalling through sysfs and proc
// nodes, a UART or an HCI socket. UserialOpen stores the transport descriptor that BaudrateChange
// and the two close methods work on, so it has to come first. LpmSetup likewise opens the wake
// node that LpmWakeUp and LpmSuspend write; without it those two succeed and do nothing. Most
// steps report their failures to the log, and many also to DebugCentral.
#define LOG_TAG "bthal.hwcontrol"

#include "bthal/legacy/hci/bt_hw_control.h"

#include <android-base/file.h>
#include <android-base/logging.h>
#include <android-base/stringprintf.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/shim.h"
#include "platform/paths/path_resolver.h"

namespace android::hardware::bluetooth::hwcontrol {
namespace {

using android::base::StringPrintf;
using V1_1::velkhost::debug::DebugAnchor;
using V1_1::velkhost::debug::DebugCentral;

// This node switches low-power mode as a whole, '1' on and '0' off. The btwrite node below carries
// the wake ('1') and suspend ('0') requests while the mode is on.
constexpr char kLpmDriver[] = "/proc/bluetooth/sleep/lpm";
constexpr char kLpmControl[] = "/proc/bluetooth/sleep/btwrite";
constexpr char kWakelockControl[] = "/proc/bluetooth/sleep/wakelock_ctrl";
constexpr char kUartDebug[] = "/sys/devices/platform/155d0000.serial/uart_dbg";
constexpr char kBattery[] = "/sys/class/power_supply/battery/capacity";

std::string ErrorText(int error) { return StringPrintf("%s (%d)", strerror(error), error); }

// Retries when a signal interrupts the write. On failure errno is left for the caller's log
// message.
bool WriteChar(int fd, char value) {
  return TEMP_FAILURE_RETRY(write(fd, &value, 1)) == 1;
}

// The kernel's Bluetooth socket family and its user channel.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoHci = 1;
// Passed straight to bind, so the field order and sizes have to match the kernel's own HCI socket
// address.
struct sockaddr_hci {
  sa_family_t hci_family;
  unsigned short hci_dev;
  unsigned short hci_channel;
};

}  // namespace

BtHwControl& BtHwControl::Get() {
  static auto* control = new BtHwControl();
  return *control;
}

void BtHwControl::SetCoexCoordinator(CoexCoordinator coordinator) { coex_ = std::move(coordinator); }

// Tries rfkill0, rfkill1 and so on until a type file reads "bluetooth". The first index that
// cannot be opened ends the search with an empty string, so a gap in the numbering hides later
// entries. An entry that opens but cannot be read is skipped.
std::string BtHwControl::FindRfkillState() {
  for (int index = 0;; ++index) {
    const std::string type_path = "/sys/class/rfkill/rfkill" + std::to_string(index) + "/type";
    const int fd = platform::OpenPath(type_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      LOG(INFO) << "rfkill_state_finder: Open(" << type_path << "): " << strerror(errno) << " ("
                << errno << ")";
      return "";
    }
    char text[16] = {};
    // Reads at most 15 bytes and drops one trailing newline, so "bluetooth\n" (10 bytes) compares
    // equal to "bluetooth".
    const ssize_t count = read(fd, text, 15);
    close(fd);
    if (count < 0) continue;
    std::string type(text, static_cast<size_t>(count));
    if (!type.empty() && type.back() == '\n') type.pop_back();
    LOG(DEBUG) << "rfkill_state_finder: rfkill candidate " << type_path << " is [" << type << "]";
    if (type == "bluetooth") {
      const std::string state = "/sys/class/rfkill/rfkill" + std::to_string(index) + "/state";
      LOG(INFO) << "rfkill_state_finder: Use rfkill " << state << ".";
      return state;
    }
  }
}

bool BtHwControl::PowerControl(bool on) {
  LOG(INFO) << "PowerControl: " << on;
  DebugAnchor anchor(0x22, "PowerControl");
  const std::string state = FindRfkillState();
  // No Bluetooth rfkill entry counts as success: there is nothing to switch here, and the
  // coexistence handler is not told of a power change.
  if (state.empty()) {
    LOG(INFO) << "PowerControl: Power sequence is not controlled by Bluetooth HAL";
    return true;
  }
  const int fd = platform::OpenPath(state, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const std::string message = StringPrintf("%s: Unable to open rfkill state {%s}: %s (%d)",
                                             "PowerControl", state.c_str(), strerror(errno), errno);
    LOG(ERROR) << message;
    DebugCentral::Get().HealthTrack(message);
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostPowerUpController,
                                       "Unable to open rfkill state");
  }
  LOG(INFO) << "PowerControl: " << (on ? "Enabling" : "Disabling");
  DebugCentral::Get().UpdateRecord(
      0x38, StringPrintf("%s: %s, state_path: %s", "PowerControl", on ? "Enabling" : "Disabling",
                         state.c_str()));
  // The before and after messages bracket the write, and the after message is sent even when the
  // write fails, so the handler gets a matching pair. Powering on sends 5 then 6, powering off 3
  // then 4.
  if (coex_) coex_(on ? kCmdBtBeforeRegOn : kCmdBtBeforeRegOff);
  bool written = false;
  // Interrupted or would-block writes are retried without limit; other errors end the loop. A
  // descriptor of -1 from a failed open fails here with EBADF, which makes the result false.
  while (true) {
    const char value = on ? '1' : '0';
    const ssize_t count = write(fd, &value, 1);
    if (count == 1) {
      written = true;
      break;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    LOG(ERROR) << "PowerControl: Failed to change rfkill state: " << strerror(errno);
    break;
  }
  close(fd);
  if (coex_) coex_(on ? kCmdBtAfterRegOn : kCmdBtAfterRegOff);
  if (!written) {
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostPowerUpController,
                                       "Cannot write power control data");
  }
  return written;
}

bool BtHwControl::UserialOpen() {
  LOG(INFO) << "UserialOpen";
  DebugAnchor anchor(0x1E, "UserialOpen");
  const int type = hci::shim::GetUserialType();
  int fd = -1;
  // Transports other than the UART go through a raw HCI socket bound to device 0. The user channel
  // gives this process exclusive use of that device, bypassing the kernel's own Bluetooth stack.
  if (type != hci::shim::kUserialUart) {
    fd = socket(kAfBluetooth, SOCK_RAW | SOCK_CLOEXEC, kBtProtoHci);
    if (fd < 0) {
      LOG(ERROR) << "userial_socket_open: Can't create Bluetooth HCI socket: " << strerror(errno)
                 << " (" << errno << ")";
    } else {
      sockaddr_hci address{};
      address.hci_family = kAfBluetooth;
      address.hci_dev = 0;
      address.hci_channel = 1;  // user channel
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        LOG(ERROR) << "userial_socket_open: HCI User Channel Error: " << strerror(errno) << " ("
                   << errno << ")";
        close(fd);
        fd = -1;
      }
    }
  } else {
    const std::string& port = conf::Config::Get().UartPort;
    DebugCentral::Get().SetBtUartDebugPort(port);
    DebugCentral::Get().UpdateRecord(
        0x35, StringPrintf("%s: open %s", "userial_tty_open", port.c_str()));
    LOG(INFO) << "userial_tty_open: open " << port;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal.
    fd = platform::OpenPath(port, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      LOG(ERROR) << "userial_tty_open: Can't open Bluetooth UART port: " << strerror(errno);
    } else {
      termios attributes{};
      tcflush(fd, TCIOFLUSH);
      tcgetattr(fd, &attributes);
      // Raw mode stops the terminal layer from translating or interpreting binary HCI bytes, and
      // CRTSCTS adds hardware flow control. The flushes discard bytes received or queued under
      // earlier settings. The port starts at 115200 baud; BaudrateChange raises it later.
      cfmakeraw(&attributes);
      attributes.c_cflag |= CRTSCTS;
      tcsetattr(fd, TCSANOW, &attributes);
      tcflush(fd, TCIOFLUSH);
      tcsetattr(fd, TCSANOW, &attributes);
      tcflush(fd, TCIOFLUSH);
      cfsetospeed(&attributes, B115200);
      cfsetispeed(&attributes, B115200);
      tcsetattr(fd, TCSANOW, &attributes);
      tcflush(fd, TCIOFLUSH);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (fd < 0) {
    DebugCentral::Get().UpdateRecord(0x33, "USERIAL open failed");
    DebugCentral::Get().ReportBqrError(V1_1::velkhost::debug::kHostOpenUserial,
                                       "Host Open Port Error");
  }
  LOG(INFO) << "UserialOpen: USERIAL (" << type << ") Ready";
  DebugCentral::Get().UpdateRecord(
      0x33, StringPrintf("USERIAL Ready FD: <%d>, type: <%d>", fd, type));
  userial_fd_ = fd;
  return true;
}

void BtHwControl::UserialClose() {
  DebugAnchor anchor(0x20, "UserialClose");
  if (userial_fd_ < 0) return;
  LOG(INFO) << "UserialClose: close userial";
  close(userial_fd_);
  userial_fd_ = -1;
  LOG(INFO) << "UserialClose: Done";
}

// Closes the transport but waits at most 200 ms, since closing a serial port can block in the
// driver. Both outcomes end with userial_fd_ at -1, so power-down can go on and the number is not
// closed a second time.
void BtHwControl::UserialCloseTimeout() {
  DebugAnchor anchor(0x20, "UserialCloseTimeout");
  const int fd = userial_fd_;
  if (fd < 0) {
    LOG(INFO) << "UserialCloseTimeout: userial_fd_ was not open.";
    return;
  }
  LOG(INFO) << "UserialCloseTimeout: attempting to close userial_fd_ " << fd;
  // The promise is shared because the detached thread may outlive this call and still has to store
  // its result. A future from std::async would not do, as its destructor waits for the task.
  auto result = std::make_shared<std::promise<int>>();
  std::future<int> done = result->get_future();
  // errno is per thread, so the closing thread has to capture it and pass it through the promise.
  std::thread([fd, result] { result->set_value(close(fd) == 0 ? 0 : errno); }).detach();
  if (done.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    LOG(WARNING) << "UserialCloseTimeout: Timeout reached while waiting to close userial_fd_ "
                 << fd << ". The close operation is stuck.";
    LOG(WARNING) << "UserialCloseTimeout: Skipping and proceeding with power down.";
    // The number may still be in use by the stuck close: forget it.
    userial_fd_ = -1;
    return;
  }
  const int error = done.get();
  if (error == 0) {
    LOG(INFO) << "UserialCloseTimeout: userial_fd_ " << fd << " closed successfully.";
  } else {
    LOG(ERROR) << "UserialCloseTimeout: error closing userial_fd_ " << fd << " ("
               << strerror(error) << ")";
  }
  userial_fd_ = -1;
}

// Maps a plain number to its termios constant, for example 3000000 to B3000000. An unsupported
// rate returns before the port is touched, so the current speed stays in force.
void BtHwControl::BaudrateChange(uint32_t rate) {
  speed_t speed = 0;
  switch (rate) {
    case 115200:
      speed = B115200;
      break;
    case 3000000:
      speed = B3000000;
      break;
    case 4000000:
      speed = B4000000;
      break;
    default:
      LOG(ERROR) << "BaudrateChange: Baud rate (" << rate << ") unsupported";
      return;
  }
  termios attributes{};
  // Starting from the current attributes keeps the hardware flow control set by UserialOpen,
  // because cfmakeraw leaves CRTSCTS alone.
  tcgetattr(userial_fd_, &attributes);
  cfmakeraw(&attributes);
  cfsetospeed(&attributes, speed);
  cfsetispeed(&attributes, speed);
  tcsetattr(userial_fd_, TCSANOW, &attributes);
  // Drops bytes still buffered from the old speed. TCSANOW does not wait for pending output, so
  // callers should have nothing in flight.
  tcflush(userial_fd_, TCIOFLUSH);
}

bool BtHwControl::WriteLpm(char value) {
  std::lock_guard<std::mutex> lock(lpm_mutex_);
  // Read under the lock, so CloseLpm cannot close the descriptor between this check and the write.
  const int fd = lpm_fd_;
  return fd < 0 || WriteChar(fd, value);
}

void BtHwControl::CloseLpm() {
  std::lock_guard<std::mutex> lock(lpm_mutex_);
  // Swapping in -1 makes a second close do nothing and turns later WriteLpm calls into successful
  // no-ops.
  const int fd = lpm_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

// Opens the wake node, enables the driver, then asserts wake, so the controller starts out awake.
// Each failure undoes the steps already taken: when the driver node cannot be opened, closing the
// wake node is enough, while later failures go through LpmTeardown, which also writes '0' to the
// driver.
bool BtHwControl::LpmSetup() {
  LOG(INFO) << "LpmSetup: LPM enabling";
  DebugCentral& centre = DebugCentral::Get();
  centre.UpdateRecord(0x4A, "LpmSetup: LPM enabling");
  lpm_fd_ = platform::OpenPath(kLpmControl, O_WRONLY | O_CLOEXEC);
  if (lpm_fd_ < 0) {
    const std::string message = StringPrintf("%s: Unable to open LPM control port (%s): %s (%d)",
                                             "LpmSetup", kLpmControl, strerror(errno), errno);
    LOG(WARNING) << message;
    centre.UpdateRecord(0x49, message);
    centre.HealthTrack(message);
    return false;
  }
  const int driver = platform::OpenPath(kLpmDriver, O_WRONLY | O_CLOEXEC);
  if (driver < 0) {
    // Saved at once because logging and CloseLpm can overwrite errno before the record below is
    // written.
    const int error = errno;
    LOG(ERROR) << "LpmSetup: Unable to open LPM driver (" << kLpmDriver
               << "): " << strerror(error);
    CloseLpm();
    centre.UpdateRecord(0x49, StringPrintf("%s: Unable to open LPM driver, %s (%d)", "LpmSetup",
                                           strerror(error), error));
    return false;
  }
  const bool enabled = WriteChar(driver, '1');
  close(driver);
  if (!enabled) {
    LOG(ERROR) << "LpmSetup: Unable to enable LPM driver (" << kLpmDriver
               << "): " << strerror(errno);
    LpmTeardown();
    return false;
  }
  if (!WriteLpm('1')) {
    LOG(ERROR) << "LpmSetup: Unable to wake up LPM:" << strerror(errno);
    centre.UpdateRecord(0x49, StringPrintf("%s: Unable to wake up LPM: %s (%d)", "LpmSetup",
                                           strerror(errno), errno));
    LpmTeardown();
    return false;
  }
  return true;
}

void BtHwControl::LpmTeardown() {
  LOG(INFO) << "LpmTeardown: LPM disabling";
  DebugCentral& centre = DebugCentral::Get();
  centre.UpdateRecord(0x4B, "LpmTeardown: LPM disabling");
  // The wake node is closed before the driver is disabled, so a concurrent sender or idle timer
  // can no longer write to it while the mode is being switched off.
  CloseLpm();
  const int driver = platform::OpenPath(kLpmDriver, O_WRONLY | O_CLOEXEC);
  if (driver < 0) {
    LOG(ERROR) << "LpmTeardown: Unable to close LPM driver (" << kLpmDriver
               << "): " << strerror(errno);
    centre.UpdateRecord(0x4C, StringPrintf("%s: Unable to close LPM driver, %s (%d)",
                                           "LpmTeardown", strerror(errno), errno));
    return;
  }
  if (!WriteChar(driver, '0')) {
    LOG(ERROR) << "LpmTeardown: Unable to disable LPM driver (" << kLpmDriver
               << "): " << strerror(errno);
  }
  close(driver);
  LOG(DEBUG) << "LpmTeardown: LPM Disabled";
}

bool BtHwControl::LpmWakeUp() {
  // A quick way out that also skips the delay. If a teardown slips in after this check, WriteLpm
  // sees -1 under the lock and reports success.
  if (lpm_fd_ < 0) return true;
  if (!WriteLpm('1')) {
    LOG(ERROR) << "LpmWakeUp: Unable to wake up LPM:" << strerror(errno);
    DebugCentral::Get().UpdateRecord(0x45, StringPrintf("%s: Unable to wake up LPM, %s (%d)",
                                                        "LpmWakeUp", strerror(errno), errno));
    return false;
  }
  // Holds the caller for 10 ms after the wake request, so data sent after this method returns
  // follows the request by at least that long.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DebugCentral::Get().UpdateRecord(0x46, "LpmWakeUp: Assert");
  return true;
}

bool BtHwControl::LpmSuspend() {
  // Nothing is written for the coprocessor transport or when low-power mode is not set up; both
  // count as success.
  if (hci::shim::GetUserialType() == hci::shim::kUserialCoprocessor || lpm_fd_ < 0) return true;
  if (!WriteLpm('0')) {
    LOG(ERROR) << "LpmSuspend: Unable to suspend LPM:" << strerror(errno);
    DebugCentral::Get().UpdateRecord(0x45, StringPrintf("%s: Unable to suspend LPM, %s (%d)",
                                                        "LpmSuspend", strerror(errno), errno));
    return false;
  }
  DebugCentral::Get().UpdateRecord(0x47, "LpmSuspend: Deassert");
  return true;
}

bool BtHwControl::ConfigRxWakelockValue(int milliseconds) {
  LOG(INFO) << "ConfigRxWakelockValue: config rx wakelock time: " << milliseconds;
  wakelock_fd_ = platform::OpenPath(kWakelockControl, O_WRONLY | O_CLOEXEC);
  if (wakelock_fd_ < 0) {
    LOG(ERROR) << "ConfigRxWakelockValue: Unable to open Kernel Wakelock control port ("
               << kWakelockControl << "): " << ErrorText(errno);
    return false;
  }
  char text[32];
  // The node takes a decimal number and a newline: 500 is sent as "500\n", 4 bytes. Even the
  // longest int needs only 12 characters, and a negative value is passed on unchanged.
  const int length = snprintf(text, sizeof(text), "%d\n", milliseconds);
  bool ok = length > 0 && length < 31;
  if (!ok) {
    LOG(ERROR) << "ConfigRxWakelockValue: Failed to format wake_interval string or buffer too "
                  "small.";
  } else if (TEMP_FAILURE_RETRY(write(wakelock_fd_, text, static_cast<size_t>(length))) !=
             length) {
    LOG(ERROR) << "ConfigRxWakelockValue: Unable to config kernel wakelock time:"
               << strerror(errno);
    ok = false;
  } else {
    LOG(INFO) << "ConfigRxWakelockValue: Successfully configured kernel wakelock time: "
              << milliseconds;
  }
  close(wakelock_fd_);
  wakelock_fd_ = -1;
  return ok;
}

bool BtHwControl::UartSkipSuspend(bool skip) {
  LOG(INFO) << "UartSkipSuspend: open UartCtrl device node";
  const int fd = platform::OpenPath(kUartDebug, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "UartSkipSuspend: Unable to open UartCtrl port (" << kUartDebug
               << "): " << strerror(errno);
    return false;
  }
  // The node takes a single character: '8' turns skip-suspend on and '9' turns it off.
  const bool ok = WriteChar(fd, skip ? '8' : '9');
  close(fd);
  if (ok) {
    LOG(INFO) << "UartSkipSuspend: " << (skip ? "enable" : "disable") << " UART skip suspend";
  } else {
    LOG(ERROR) << "UartSkipSuspend: Unable to set uart IOCTRL:" << strerror(errno);
  }
  return ok;
}

// Hands over the node's text as read, without parsing it or checking its range, so a caller that
// needs a number has to convert it.
bool BtHwControl::GetBatteryPercentage(std::string& out) {
  if (!platform::ReadPathToString(kBattery, &out)) {
    LOG(ERROR) << "GetBatteryPercentage: Unable to open Bttery Percentage device node ("
               << kBattery << "): " << strerror(errno);
    return false;
  }
  return true;
}

// Builds a banner of two 45-character rules around the path, then the file's content. An
// unreadable path leaves a failure line in the dump instead of ending it, so a caller can dump
// several paths in a row.
void BtHwControl::GetFsDebugDump(int fd, const std::string& path) {
  const std::string rule(45, '=');
  std::string text = rule + "\nDebugfs:" + path + "\n" + rule + "\n";
  std::string content;
  if (platform::ReadPathToString(path, &content)) {
    text += content;
  } else {
    text += "Fail to read debugfs: " + path + "\n";
  }
  (void)android::base::WriteFully(fd, text.data(), text.size());
}

}  // namespace android::hardware::bluetooth::hwcontrol
