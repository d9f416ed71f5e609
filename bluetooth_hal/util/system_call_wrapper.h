/*
 * Offers one virtual method for each call that code makes through the wrapper, so a fake can
 * override just the calls it cares about and inherit real behaviour for the others. Production
 * code asks GetWrapper() for the object and calls through it, while a test installs its own
 * subclass first and removes it afterwards.
 */
#pragma once

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

namespace bluetooth_hal::util {

// Forwards system calls unchanged, so tests can replace them. The process
// instance comes from GetWrapper(); SetWrapperForTesting swaps it (nullptr
// restores the real one) and is not thread-safe against concurrent callers.
class SystemCallWrapper {
 public:
  static SystemCallWrapper& GetWrapper();
  // Takes no ownership: the object must stay alive until another pointer or nullptr is installed.
  static void SetWrapperForTesting(SystemCallWrapper* wrapper);

  virtual ~SystemCallWrapper() = default;

  // As with select(), the sets are overwritten with the ready descriptors, so a caller that loops
  // must rebuild them before each call.
  virtual int Select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                     struct timeval* timeout);
  virtual ssize_t Send(int sockfd, const void* buf, size_t len, int flags);
  virtual ssize_t Recv(int sockfd, void* buf, size_t len, int flags);
  virtual ssize_t Write(int fd, const void* buf, size_t count);
  virtual ssize_t Read(int fd, void* buf, size_t count);
  virtual ssize_t Writev(int fd, const struct iovec* iov, int iovcnt);
  // The default of 0 gives a newly created file no permission bits, so pass a mode whenever flags
  // contain O_CREAT.
  virtual int Open(const char* pathname, int flags, mode_t mode = 0);
  virtual int Accept(int sockfd, struct sockaddr* addr, socklen_t* addrlen);
  virtual int Close(int fd);
  virtual int Unlink(const char* pathname);
  virtual int InotifyInit();
  virtual int InotifyAddWatch(int fd, const char* pathname, uint32_t mask);
  virtual int Socket(int domain, int type, int protocol);
  virtual int Bind(int sockfd, const struct sockaddr* addr, socklen_t addrlen);
  virtual int Listen(int sockfd, int backlog);
  virtual int Stat(const char* pathname, struct stat* statbuf);
  virtual bool IsSocketFile(mode_t mode);
  // On success pipefd[0] is the read end and pipefd[1] the write end; the caller must close both.
  virtual int CreatePipe(int pipefd[2], int flags);
  virtual bool FdIsSet(int fd, fd_set* set);
  virtual void FdSet(int fd, fd_set* set);
  virtual void FdZero(fd_set* set);
  virtual int Kill(pid_t pid, int sig);
};

}  // namespace bluetooth_hal::util
