#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The maker's UKT utility library: file access to the UKT channel nodes, the
// DSP command executor, the DSP clock and the tuning-buffer parser. Every
// path is a device path opened through the platform's path resolver.
namespace zorbel::audio_utils {

// One UKT node. Not thread-safe; the owner serialises its calls.
class File {
 public:
  File(std::string path, int flags);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the node, retrying up to `attempts` times `wait_us` apart while it
  // is busy; a missing node fails at once. True when open.
  bool Open(int attempts, int wait_us);
  void Close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // read(2)/write(2): the count or -1 with errno.
  ssize_t Read(void* buffer, size_t size);
  ssize_t Write(const void* buffer, size_t size);
  // 0 when data can be read within `timeout_ms`; -ETIMEDOUT when none came,
  // -EIO when the node hung up, else minus errno.
  int PollIn(int timeout_ms);

 private:
  const std::string path_;
  const int flags_;
  int fd_ = -1;
};

}  // namespace zorbel::audio_utils
