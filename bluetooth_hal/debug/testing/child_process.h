#pragma once

#include <android-base/file.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace bluetooth_hal::debug::testing {

// How a child process ended and what it wrote to stderr.
struct ChildResult {
  int status = 0;
  std::string output;

  bool KilledBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
  bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs `body` in a forked child whose stderr goes to a file, for the paths
// that end the process (coredump restarts, fatal reports). The child exits
// with 0 when `body` returns; an alarm ends a child that hangs. Only the
// calling thread exists in the child, and a lock another thread held at the
// fork (the log's, for one) stays held there: fork while no other thread
// works, or build the threads the child needs inside it.
inline ChildResult RunInChild(const std::function<void()>& body) {
  char path[] = "/tmp/bt_child_stderr.XXXXXX";
  const int out = mkstemp(path);
  ChildResult result;
  if (out < 0) return result;
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, STDERR_FILENO);
    alarm(30);
    body();
    fflush(stderr);
    _exit(0);
  }
  close(out);
  if (pid > 0) waitpid(pid, &result.status, 0);
  android::base::ReadFileToString(path, &result.output);
  unlink(path);
  return result;
}

}  // namespace bluetooth_hal::debug::testing
