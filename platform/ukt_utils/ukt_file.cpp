#include "platform/ukt_utils/ukt_file.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

#include "platform/paths/path_resolver.h"

namespace zorbel::audio_utils {

File::File(std::string path, int flags) : path_(std::move(path)), flags_(flags) {}

File::~File() { Close(); }

bool File::Open(int attempts, int wait_us) {
  if (fd_ >= 0) return true;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fd_ = platform::OpenPath(path_, flags_);
    if (fd_ >= 0) return true;
    if (errno != EBUSY && errno != EAGAIN && errno != EINTR) return false;
    usleep(wait_us);
  }
  return false;
}

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ssize_t File::Read(void* buffer, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::read(fd_, buffer, size);
}

ssize_t File::Write(const void* buffer, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::write(fd_, buffer, size);
}

int File::PollIn(int timeout_ms) {
  if (fd_ < 0) return -EBADF;
  pollfd pfd{fd_, POLLIN, 0};
  int r = ::poll(&pfd, 1, timeout_ms);
  if (r < 0) return -errno;
  if (r == 0) return -ETIMEDOUT;
  if ((pfd.revents & POLLIN) != 0) return 0;
  return -EIO;
}

}  // namespace zorbel::audio_utils
