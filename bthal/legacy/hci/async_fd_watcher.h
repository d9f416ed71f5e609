#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace android::hardware::bluetooth::async {

// One thread that waits for watched descriptors to become readable and calls
// their callbacks (under the map mutex), at SCHED_FIFO priority 1 when the
// system allows it.
class AsyncFdWatcher {
 public:
  ~AsyncFdWatcher();
  // Adds or replaces the callback of `fd`; starts the thread on first use.
  // 0, or -1 when the wake-up pipe cannot be made.
  int WatchFdForNonBlockingReads(int fd, const std::function<void(int)>& on_readable);
  void stopThread();

 private:
  void ThreadRoutine();

  std::atomic<bool> running_{false};
  std::mutex map_mutex_;
  std::map<int, std::function<void(int)>> watched_;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace android::hardware::bluetooth::async
