/*
 * Real side of the system call seam: each method passes its arguments straight to the libc call or
 * macro of the same purpose and returns its result, leaving errno as the call set it. Callers
 * fetch the current object through GetWrapper(), which prefers an installed override and otherwise
 * hands out one shared real instance. No state is kept apart from that override pointer, so error
 * handling, retries after EINTR and short reads or writes stay with the caller.
 */
#include "bluetooth_hal/util/system_call_wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>

namespace bluetooth_hal::util {
namespace {

// Null means no override. The pointer is borrowed: nothing here deletes it, so whoever installs an
// object must uninstall it before destroying it.
std::atomic<SystemCallWrapper*> g_override{nullptr};

}  // namespace

SystemCallWrapper& SystemCallWrapper::GetWrapper() {
  // The override is looked up on each call, so a swap affects later GetWrapper() calls; a
  // reference obtained earlier still points to the previous object.
  if (SystemCallWrapper* wrapper = g_override.load()) return *wrapper;
  // Allocated once, on first use without an override, and never deleted, so the reference stays
  // valid even for code that runs during static destruction.
  static SystemCallWrapper* const kWrapper = new SystemCallWrapper();
  return *kWrapper;
}

void SystemCallWrapper::SetWrapperForTesting(SystemCallWrapper* wrapper) {
  g_override.store(wrapper);
}

int SystemCallWrapper::Select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                              struct timeval* timeout) {
  return select(nfds, readfds, writefds, exceptfds, timeout);
}
ssize_t SystemCallWrapper::Send(int sockfd, const void* buf, size_t len, int flags) {
  return send(sockfd, buf, len, flags);
}
ssize_t SystemCallWrapper::Recv(int sockfd, void* buf, size_t len, int flags) {
  return recv(sockfd, buf, len, flags);
}
ssize_t SystemCallWrapper::Write(int fd, const void* buf, size_t count) {
  return write(fd, buf, count);
}
ssize_t SystemCallWrapper::Read(int fd, void* buf, size_t count) { return read(fd, buf, count); }
ssize_t SystemCallWrapper::Writev(int fd, const struct iovec* iov, int iovcnt) {
  return writev(fd, iov, iovcnt);
}
// The mode counts only when flags ask for a file to be created, as with O_CREAT; otherwise open()
// ignores it.
int SystemCallWrapper::Open(const char* pathname, int flags, mode_t mode) {
  return open(pathname, flags, mode);
}
int SystemCallWrapper::Accept(int sockfd, struct sockaddr* addr, socklen_t* addrlen) {
  return accept(sockfd, addr, addrlen);
}
int SystemCallWrapper::Close(int fd) { return close(fd); }
int SystemCallWrapper::Unlink(const char* pathname) { return unlink(pathname); }
int SystemCallWrapper::InotifyInit() { return inotify_init(); }
int SystemCallWrapper::InotifyAddWatch(int fd, const char* pathname, uint32_t mask) {
  return inotify_add_watch(fd, pathname, mask);
}
int SystemCallWrapper::Socket(int domain, int type, int protocol) {
  return socket(domain, type, protocol);
}
int SystemCallWrapper::Bind(int sockfd, const struct sockaddr* addr, socklen_t addrlen) {
  return bind(sockfd, addr, addrlen);
}
int SystemCallWrapper::Listen(int sockfd, int backlog) { return listen(sockfd, backlog); }
int SystemCallWrapper::Stat(const char* pathname, struct stat* statbuf) {
  return stat(pathname, statbuf);
}
// Expects the st_mode field that Stat() fills in, not a path or a descriptor.
bool SystemCallWrapper::IsSocketFile(mode_t mode) { return S_ISSOCK(mode); }
int SystemCallWrapper::CreatePipe(int pipefd[2], int flags) { return pipe2(pipefd, flags); }
// FD_ISSET, FD_SET and FD_ZERO are macros, which a test could not override without these methods.
// The descriptor must lie in 0 to FD_SETSIZE - 1, because the macros index a fixed-size bit set.
bool SystemCallWrapper::FdIsSet(int fd, fd_set* set) { return FD_ISSET(fd, set); }
void SystemCallWrapper::FdSet(int fd, fd_set* set) { FD_SET(fd, set); }
void SystemCallWrapper::FdZero(fd_set* set) { FD_ZERO(set); }
int SystemCallWrapper::Kill(pid_t pid, int sig) { return kill(pid, sig); }

}  // namespace bluetooth_hal::util
