#pragma once

#include <cstdint>
#include <optional>

namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl {

// A non-blocking pipe that carries 4-byte commands from any thread to one
// reader that waits on read_fd(). Init()/DeInit()/Reset() are called by
// the owner only; Write() and Read() may run concurrently.
class Pipe {
 public:
  Pipe() = default;
  ~Pipe() { DeInit(); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool Init();
  void DeInit();
  // Closes and opens again.
  bool Reset();
  bool IsReady() const { return read_fd_ >= 0 && write_fd_ >= 0; }
  int read_fd() const { return read_fd_; }
  bool Write(int32_t command);
  // The next command; none when the pipe is empty.
  std::optional<int32_t> Read();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl
