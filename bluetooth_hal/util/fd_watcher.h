#pragma once

#include <functional>
#include <memory>

namespace bluetooth_hal::util {

// Calls a callback on one real-time thread (SCHED_FIFO 1 where permitted)
// whenever a watched descriptor becomes readable. Callbacks run on that
// thread without the watcher's lock held, so they may take locks that other
// threads hold around StartWatching(). StopThread() may be called from any
// thread, including a callback; once it returns (off the watcher thread) no
// callback is running or will run.
class FdWatcher {
 public:
  FdWatcher();
  ~FdWatcher();
  FdWatcher(const FdWatcher&) = delete;
  FdWatcher& operator=(const FdWatcher&) = delete;

  // Watches `fd` (a descriptor already watched keeps its first callback).
  // Starts the thread on first use, or again after it ended on a select()
  // failure; returns 0, or -1 when it cannot start or `fd` is outside
  // [0, FD_SETSIZE).
  int StartWatching(int fd, const std::function<void(int)>& on_readable);
  // Stops the thread and forgets every descriptor.
  void StopThread();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bluetooth_hal::util
