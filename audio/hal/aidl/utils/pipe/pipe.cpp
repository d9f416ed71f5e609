/*
 * Passes fixed-size integers through a kernel pipe, retrying calls that a signal interrupts and
 * reporting other failures as false or empty.
 */
#include "audio/hal/aidl/utils/pipe/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl {

bool Pipe::Init() {
  // Without this check a second Init() would overwrite the open descriptors and leak them.
  if (IsReady()) return true;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  return true;
}

void Pipe::DeInit() {
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
  read_fd_ = write_fd_ = -1;
}

bool Pipe::Reset() {
  DeInit();
  return Init();
}

// Four bytes are below PIPE_BUF, so concurrent writers cannot interleave. A full pipe returns
// false instead of blocking.
bool Pipe::Write(int32_t command) {
  if (write_fd_ < 0) return false;
  ssize_t written;
  do {
    written = write(write_fd_, &command, sizeof(command));
  } while (written < 0 && errno == EINTR);
  return written == sizeof(command);
}

std::optional<int32_t> Pipe::Read() {
  if (read_fd_ < 0) return std::nullopt;
  int32_t command = 0;
  ssize_t got;
  do {
    got = read(read_fd_, &command, sizeof(command));
  } while (got < 0 && errno == EINTR);
  if (got != sizeof(command)) return std::nullopt;
  return command;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl
