// Switches the Bluetooth controller's power and drives the kernel's low-power nodes through small
// writes to files whose paths come from the configuration. Power control searches for the matching
// rfkill entry on every call and keeps nothing open. Low-power mode keeps one descriptor,
// lpm_waking_fd_, from a successful setup until teardown or destruction; resume and suspend write
// through it, so setup has to come first. Failures are logged, and those of power control are also
// reported to the debug central.
#define LOG_TAG "bluetooth_hal.device_control"

#include "bluetooth_hal/transport/power_manager.h"

#include <android-base/logging.h>
#include <fcntl.h>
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

constexpr int kMaxRfkillIndex = 255;

util::SystemCallWrapper& Sys() { return util::SystemCallWrapper::GetWrapper(); }

int OpenDevicePath(const std::string& path, int flags) {
  const std::string host_path = platform::ResolvePath(path);
  if (host_path.empty()) {
    // Callers log errno after a failed open, so an unresolved path needs a value of its own.
    errno = EINVAL;
    return -1;
  }
  return Sys().Open(host_path.c_str(), flags | O_CLOEXEC);
}

bool WriteChar(int fd, char value) {
  return TEMP_FAILURE_RETRY(Sys().Write(fd, &value, 1)) == 1;
}

config::HalConfigLoader& Config() { return config::HalConfigLoader::GetLoader(); }

}  // namespace

// Closes the descriptor only; the enable node is not written here, that is left to
// TeardownLowPowerMode().
PowerManager::~PowerManager() {
  if (lpm_waking_fd_ >= 0) Sys().Close(lpm_waking_fd_);
}

// Tries the type file of index 0, 1, 2 and so on up to 255 and returns the state path beside the
// first type that matches, or an empty string.
std::string PowerManager::GetRfkillStatePath() {
  const std::string& prefix = Config().GetRfkillFolderPrefix();
  for (int i = 0; i <= kMaxRfkillIndex; ++i) {
    const std::string type_path = prefix + std::to_string(i) + "/type";
    const int fd = OpenDevicePath(type_path, O_RDONLY);
    if (fd < 0) {
      LOG(INFO) << __func__ << ": Open(" << type_path << "): " << strerror(errno) << " (" << errno
                << ").";
      // Entries are taken to be numbered without gaps, so the first one that cannot be opened ends
      // the search.
      break;
    }
    char buffer[16] = {};
    // At most 15 bytes are read, so a longer type is compared in its shortened form.
    const ssize_t count = TEMP_FAILURE_RETRY(Sys().Read(fd, buffer, 15));
    Sys().Close(fd);
    if (count <= 0) continue;
    std::string type(buffer, static_cast<size_t>(count));
    // The type is compared whole, so a line end from the node has to go first.
    if (!type.empty() && type.back() == '\n') type.pop_back();
    LOG(DEBUG) << __func__ << ": rfkill candidate " << type_path << " is [" << type << "].";
    if (type == Config().GetRfkillTypeBluetooth()) {
      const std::string state_path = prefix + std::to_string(i) + "/state";
      LOG(INFO) << __func__ << ": Use rfkill " << state_path << ".";
      return state_path;
    }
  }
  return "";
}

bool PowerManager::PowerControl(bool on) {
  debug::DurationTracker tracker(debug::AnchorType::kPowerControl, "PowerControl");
  const std::string state_path = GetRfkillStatePath();
  if (state_path.empty()) {
    LOG(INFO) << __func__ << ": Power sequence is not controlled by Bluetooth HAL.";
    return true;
  }
  const int fd = OpenDevicePath(state_path, O_WRONLY);
  if (fd < 0) {
    LOG(ERROR) << __func__ << ": Unable to open rfkill state {" << state_path
               << "}: " << strerror(errno) << " (" << errno << ")";
    debug::DebugCentral::Get().ReportBqrError(debug::BqrErrorCode::kHostPowerUpController,
                                              "Unable to open rfkill state");
    return false;
  }
  HAL_LOG_ANCHOR(kPowerControlState, INFO)
      << __func__ << ": " << (on ? "Enabling" : "Disabling") << ", state_path: " << state_path;
  const bool written = WriteChar(fd, on ? '1' : '0');
  // Close() may change errno, so the write's error is saved for the log first.
  const int error = errno;
  Sys().Close(fd);
  if (!written) {
    LOG(ERROR) << __func__ << ": Failed to change rfkill state: " << strerror(error) << " ("
               << error << ")";
    debug::DebugCentral::Get().ReportBqrError(debug::BqrErrorCode::kHostPowerUpController,
                                              "Cannot write power control data");
    return false;
  }
  return true;
}

// Opens both nodes, enables the driver and then asserts waking, in that order. Success leaves
// lpm_waking_fd_ open, which is what IsLowPowerModeSetupCompleted() tests; every failure path
// leaves it below zero.
bool PowerManager::SetupLowPowerMode() {
  HAL_LOG(INFO) << __func__ << ": LPM enabling";
  const std::string& waking_path = Config().GetLpmWakingProcNode();
  const std::string& enable_path = Config().GetLpmEnableProcNode();
  lpm_waking_fd_ = OpenDevicePath(waking_path, O_WRONLY);
  if (lpm_waking_fd_ < 0) {
    LOG(WARNING) << __func__ << ": Unable to open LPM control port (" << waking_path
                 << "): " << strerror(errno) << " (" << errno << ").";
    return false;
  }
  const int enable_fd = OpenDevicePath(enable_path, O_WRONLY);
  if (enable_fd < 0) {
    LOG(ERROR) << __func__ << ": Unable to open LPM driver, " << strerror(errno) << "(" << errno
               << ")";
    // Nothing has been enabled yet, so closing the descriptor is enough and the driver needs no 0.
    Sys().Close(lpm_waking_fd_);
    lpm_waking_fd_ = -1;
    return false;
  }
  if (!WriteChar(enable_fd, '1')) {
    LOG(WARNING) << __func__ << ": Unable to enable LPM driver (" << enable_path
                 << "): " << strerror(errno) << " (" << errno << ").";
    Sys().Close(enable_fd);
    TeardownLowPowerMode();
    return false;
  }
  if (!WriteChar(lpm_waking_fd_, '1')) {
    LOG(ERROR) << __func__ << ": Unable to wake up LPM:" << strerror(errno) << " (" << errno
               << ").";
    Sys().Close(enable_fd);
    TeardownLowPowerMode();
    return false;
  }
  Sys().Close(enable_fd);
  return true;
}

// Also the undo step for a setup that failed halfway. The waking descriptor goes first, so the
// mode counts as not set up even when the driver cannot be disabled.
void PowerManager::TeardownLowPowerMode() {
  LOG(INFO) << __func__ << ": LPM disabling.";
  if (lpm_waking_fd_ >= 0) Sys().Close(lpm_waking_fd_);
  lpm_waking_fd_ = -1;
  const std::string& enable_path = Config().GetLpmEnableProcNode();
  const int enable_fd = OpenDevicePath(enable_path, O_WRONLY);
  if (enable_fd < 0) {
    LOG(WARNING) << __func__ << ": Unable to close LPM driver (" << enable_path
                 << "): " << strerror(errno) << " (" << errno << ").";
    return;
  }
  if (!WriteChar(enable_fd, '0')) {
    LOG(WARNING) << __func__ << ": Unable to disable LPM driver (" << enable_path
                 << "): " << strerror(errno) << " (" << errno << ").";
  }
  Sys().Close(enable_fd);
}

bool PowerManager::ResumeFromLowPowerMode() {
  if (!WriteChar(lpm_waking_fd_, '1')) {
    LOG(ERROR) << __func__ << ": Unable to wake up LPM:" << strerror(errno) << " (" << errno
               << ")";
    return false;
  }
  // The caller is held for at least 10 ms after the wake-up write before success is reported;
  // suspending has no such wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  LOG(DEBUG) << __func__ << ": Assert";
  return true;
}

bool PowerManager::SuspendToLowPowerMode() {
  if (!WriteChar(lpm_waking_fd_, '0')) {
    LOG(ERROR) << __func__ << ": Unable to suspend LPM:" << strerror(errno) << " (" << errno
               << ")";
    return false;
  }
  LOG(DEBUG) << __func__ << ": Deassert";
  return true;
}

bool PowerManager::ConfigRxWakelockTime(int ms) {
  // Zero means there is nothing to configure: it succeeds without touching the node.
  if (ms == 0) return true;
  if (ms < 0) {
    LOG(WARNING) << __func__ << ": Invalid value: " << ms;
    return false;
  }
  LOG(INFO) << __func__ << ": config rx wakelock time: " << ms;
  const std::string& path = Config().GetLpmWakelockCtrlProcNode();
  const int fd = OpenDevicePath(path, O_WRONLY);
  if (fd < 0) {
    LOG(WARNING) << __func__ << ": Unable to open Kernel Wakelock control port (" << path
                 << "): " << strerror(errno) << " (" << errno << ").";
    return false;
  }
  // The value is written as the raw bytes of an int, not as decimal text, and a partial write
  // counts as failure.
  const ssize_t written = TEMP_FAILURE_RETRY(Sys().Write(fd, &ms, sizeof(ms)));
  const int error = errno;
  Sys().Close(fd);
  if (written != static_cast<ssize_t>(sizeof(ms))) {
    LOG(ERROR) << __func__ << ": Unable to config kernel wakelock time:" << strerror(error)
               << " (" << error << ")";
    return false;
  }
  return true;
}

}  // namespace bluetooth_hal::transport
