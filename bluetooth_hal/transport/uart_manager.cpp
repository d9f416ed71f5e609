// Opens, configures, retunes and closes the serial port through termios, and writes a suspend
// switch to a separate control node. uart_fd_ is the shared state: Open sets it only after the
// port is fully configured, UpdateBaudRate works on it, and Close returns it to -1. Device paths
// pass through platform::ResolvePath first, and an empty result counts as a failed open.
#define LOG_TAG "bluetooth_hal.transport.uart_h4"

#include "bluetooth_hal/transport/uart_manager.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/log_helper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::transport {
namespace {

constexpr char kUartCtrlPath[] = "/sys/devices/platform/155d0000.serial/uart_dbg";

// termios takes speed codes rather than plain numbers. A rate outside the table, such as 921600,
// gives nullopt, and UpdateBaudRate then leaves the port as it is.
std::optional<speed_t> ToSpeed(uart::BaudRate rate) {
  switch (rate) {
    case 115200:
      return B115200;
    case 3000000:
      return B3000000;
    case 4000000:
      return B4000000;
    default:
      return std::nullopt;
  }
}

// Raw mode, hardware flow control, 115200, applied at once, both directions
// flushed. False with errno set at the first failing step.
bool ConfigurePort(int fd) {
  // Starts from the port's present settings, so whatever the steps below do not change is kept.
  termios attributes{};
  if (tcgetattr(fd, &attributes) != 0) {
    LOG(ERROR) << __func__ << ": Failed to get UART attributes: " << strerror(errno);
    return false;
  }
  // Without raw mode the terminal layer would alter binary data, for example by turning a 0x0D
  // byte into 0x0A or by taking 0x11 and 0x13 as flow control.
  cfmakeraw(&attributes);
  attributes.c_cflag |= CRTSCTS;
  if (cfsetspeed(&attributes, B115200) != 0) {
    LOG(ERROR) << __func__ << ": Failed to set baud rate: " << strerror(errno);
    return false;
  }
  if (tcsetattr(fd, TCSANOW, &attributes) != 0) {
    LOG(ERROR) << __func__ << ": Failed to set UART attributes: " << strerror(errno);
    return false;
  }
  // Drops bytes that arrived or were queued before the settings took effect, so the reader does
  // not begin in the middle of old data.
  if (tcflush(fd, TCIOFLUSH) != 0) {
    LOG(ERROR) << __func__ << ": Failed to flush UART port: " << strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

UartManager::~UartManager() {
  if (uart_fd_ >= 0) util::SystemCallWrapper::GetWrapper().Close(uart_fd_);
}

// Call this with the port closed: on success the new descriptor overwrites uart_fd_.
bool UartManager::Open() {
  debug::DurationTracker tracker(debug::AnchorType::kUartOpen, "Open");
  const std::string& path = config::HalConfigLoader::GetLoader().GetBtUartDevicePort();
  debug::DebugCentral::Get().SetBtUartDebugPort(path);
  HAL_LOG_ANCHOR(kUartOpenResult, INFO) << __func__ << ": open " << path;

  const std::string host_path = platform::ResolvePath(path);
  // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of programs it executes.
  const int fd = host_path.empty() ? -1
                                   : util::SystemCallWrapper::GetWrapper().Open(
                                         host_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": Host Open Port Error: " << path << ": " << strerror(errno);
    debug::DebugCentral::Get().ReportBqrError(debug::BqrErrorCode::kHostOpenUserial,
                                              "Host Open Port Error");
    return false;
  }
  const bool configured = ConfigurePort(fd);
  if (!configured) {
    // Saved at once, because logging can change errno.
    const int error = errno;
    LOG(ERROR) << __func__ << ": Failed to configure UART port: " << strerror(error) << " ("
               << error << ").";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!configured) {
    // Without raw mode, flow control and speed the byte stream is not H4.
    util::SystemCallWrapper::GetWrapper().Close(fd);
    return false;
  }
  // Set last, so a failed Open leaves uart_fd_ untouched and the transport inactive.
  uart_fd_ = fd;
  return true;
}

void UartManager::Close() {
  debug::DurationTracker tracker(debug::AnchorType::kUartClose, "Close");
  if (uart_fd_ >= 0) util::SystemCallWrapper::GetWrapper().Close(uart_fd_);
  // Keeps a second Close, or the destructor, from closing a number that may by then belong to
  // another file.
  uart_fd_ = -1;
}

bool UartManager::SetUartSkipSuspend(bool enable) {
  LOG(INFO) << __func__ << ": Open UartCtrl device node.";
  const std::string host_path = platform::ResolvePath(kUartCtrlPath);
  auto& sys = util::SystemCallWrapper::GetWrapper();
  const int fd = host_path.empty() ? -1 : sys.Open(host_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    LOG(WARNING) << __func__ << ": Unable to open UartCtrl port (" << kUartCtrlPath
                 << "): " << strerror(errno) << " (" << errno << ").";
    return false;
  }
  // The node receives a character, not a number: enabling writes the single byte 0x38.
  const char value = enable ? '8' : '9';
  const ssize_t written = TEMP_FAILURE_RETRY(sys.Write(fd, &value, 1));
  // Taken before Close, which may overwrite errno.
  const int error = errno;
  sys.Close(fd);
  if (written != 1) {
    LOG(ERROR) << __func__ << ": Unable to set uart IOCTRL:" << strerror(error) << " (" << error
               << ")";
    return false;
  }
  LOG(INFO) << __func__ << ": Is enabled: " << (enable ? 1 : 0);
  return true;
}

void UartManager::UpdateBaudRate(uart::BaudRate rate) const {
  const auto speed = ToSpeed(rate);
  if (!speed.has_value()) {
    LOG(WARNING) << __func__ << ": Baud rate (" << rate << ") unsupported";
    return;
  }
  termios attributes{};
  // With the port closed this fails on descriptor -1, and the method ends after logging.
  if (tcgetattr(uart_fd_, &attributes) != 0) {
    LOG(ERROR) << __func__ << ": Failed to get terminal attributes: " << strerror(errno);
    return;
  }
  cfmakeraw(&attributes);
  attributes.c_cflag |= CRTSCTS;
  cfsetspeed(&attributes, *speed);
  // TCSANOW does not wait for queued output, and the flush below discards unsent and unread bytes.
  // Change the speed only when no packet is on its way.
  if (tcsetattr(uart_fd_, TCSANOW, &attributes) != 0) {
    LOG(ERROR) << __func__ << ": Failed to set terminal attributes: " << strerror(errno);
    return;
  }
  tcflush(uart_fd_, TCIOFLUSH);
}

}  // namespace bluetooth_hal::transport
