/*
 * Puts a plain file where "/dev/vorl" resolves and installs a handler in the ioctl seam. A request
 * sent through platform::vorl::Ioctl() reaches Handle(), which compares the descriptor's inode
 * with that file's before it records the unit or plays out a planned failure.
 */
#include "platform/sim/vorl/sim_vorl_device.h"

#include <android-base/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/paths/path_resolver.h"

namespace platform::sim {

SimVorlDevice::SimVorlDevice() {
  host_path_ = platform::ResolvePath("/dev/vorl");
  CHECK(!host_path_.empty());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(host_path_).parent_path(), ec);
  CHECK(platform::WriteStringToPath("/dev/vorl", "")) << "cannot create /dev/vorl";
  struct stat st;
  CHECK_EQ(stat(host_path_.c_str(), &st), 0);
  // The inode marks the node, so Handle() recognises a descriptor opened on the file whatever its
  // number.
  node_ = st.st_ino;
  platform::vorl::SetIoctlHandler(
      [this](int fd, unsigned long request, void* arg) { return Handle(fd, request, arg); });
}

SimVorlDevice::~SimVorlDevice() {
  platform::vorl::SetIoctlHandler(nullptr);
  unlink(host_path_.c_str());
}

void SimVorlDevice::FailWrites(int err, int count) {
  std::lock_guard lock(mutex_);
  fail_err_ = err;
  fail_count_ = count;
}

std::vector<vorl_unit> SimVorlDevice::Units() const {
  std::lock_guard lock(mutex_);
  return units_;
}

int SimVorlDevice::Handle(int fd, unsigned long request, void* arg) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_ino != node_ || request != VORL_IOCX_WRITE ||
      arg == nullptr) {
    errno = ENOTTY;
    return -1;
  }
  std::lock_guard lock(mutex_);
  // A planned failure is used up only by a valid write; requests turned away above leave the count
  // alone.
  if (fail_count_ > 0) {
    --fail_count_;
    errno = fail_err_;
    return -1;
  }
  vorl_unit unit;
  std::memcpy(&unit, arg, sizeof(unit));
  units_.push_back(unit);
  return 0;
}

}  // namespace platform::sim
