#pragma once

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths/path_resolver.h"

namespace bluetooth_hal::extensions::brcm_coex::testing {

// The WLAN driver's side of "/dev/wbrc": a pseudo-terminal in raw mode whose
// terminal end is linked at the device path under the path root. Reads the
// 4-byte frames the handler writes and sends driver events to it.
class FakeWbrcDevice {
 public:
  explicit FakeWbrcDevice(const std::string& device_path = "/dev/wbrc") {
    master_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master_.get() < 0 || grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) return;
    char name[128];
    if (ptsname_r(master_.get(), name, sizeof(name)) != 0) return;
    // Held open so the line stays up while the handler has it closed.
    slave_.reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave_.get() < 0) return;
    struct termios attributes;
    if (tcgetattr(slave_.get(), &attributes) != 0) return;
    cfmakeraw(&attributes);
    if (tcsetattr(slave_.get(), TCSANOW, &attributes) != 0) return;
    link_path_ = platform::ResolvePath(device_path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(link_path_).parent_path(), ec);
    std::filesystem::remove(link_path_, ec);
    std::filesystem::create_symlink(name, link_path_, ec);
    ok_ = !ec;
  }
  ~FakeWbrcDevice() {
    std::error_code ec;
    if (ok_) std::filesystem::remove(link_path_, ec);
  }
  FakeWbrcDevice(const FakeWbrcDevice&) = delete;
  FakeWbrcDevice& operator=(const FakeWbrcDevice&) = delete;

  bool ok() const { return ok_; }

  // Sends a driver event to the handler.
  bool SendEvent(const std::vector<uint8_t>& event) {
    return write(master_.get(), event.data(), event.size()) == static_cast<ssize_t>(event.size());
  }

  // The next frame the handler wrote, or an empty vector after `timeout`.
  std::vector<uint8_t> ReadFrame(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    std::vector<uint8_t> frame;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (frame.size() < 4) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      struct pollfd fd = {master_.get(), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buffer[4];
      const ssize_t n = read(master_.get(), buffer, 4 - frame.size());
      if (n > 0) frame.insert(frame.end(), buffer, buffer + n);
    }
    return frame;
  }

 private:
  bool ok_ = false;
  std::string link_path_;
  android::base::unique_fd master_;
  android::base::unique_fd slave_;
};

}  // namespace bluetooth_hal::extensions::brcm_coex::testing
