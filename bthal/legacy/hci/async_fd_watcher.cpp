// Runs a select loop on its own thread and dispatches readable descriptors to their callbacks.
// Watching a descriptor fills a mutex-guarded map and starts the thread if it is not running; each
// pass rebuilds the descriptor set from that map. A pipe sits in the same set, so stopThread can
// end a blocked select by writing one byte.
#define LOG_TAG "bthal.hci_h4"

#include "bthal/legacy/hci/async_fd_watcher.h"

#include <android-base/logging.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace android::hardware::bluetooth::async {

AsyncFdWatcher::~AsyncFdWatcher() { stopThread(); }

int AsyncFdWatcher::WatchFdForNonBlockingReads(int fd,
                                               const std::function<void(int)>& on_readable) {
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    watched_[fd] = on_readable;
  }
  if (running_) return 0;
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  running_ = true;
  thread_ = std::thread([this] { ThreadRoutine(); });
  return 0;
}

void AsyncFdWatcher::stopThread() {
  // The exchange lets one caller do the teardown; later or concurrent calls return here.
  if (!running_.exchange(false)) return;
  const char byte = 0;
  (void)TEMP_FAILURE_RETRY(write(pipe_[1], &byte, 1));
  if (thread_.joinable()) {
    // A callback may call stopThread on the watcher's own thread, and a thread cannot join itself,
    // so it is detached instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    watched_.clear();
  }
  close(pipe_[0]);
  close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
}

void AsyncFdWatcher::ThreadRoutine() {
  sched_param param{};
  param.sched_priority = 1;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
    LOG(ERROR) << "ThreadRoutine unable to set SCHED_FIFO for pid " << getpid() << ", tid "
               << gettid() << ", error " << strerror(errno);
  }
  while (running_) {
    fd_set readable;
    FD_ZERO(&readable);
    // select overwrites the set with its results, so it has to be filled again on each pass.
    FD_SET(pipe_[0], &readable);
    int highest = pipe_[0];
    {
      std::lock_guard<std::mutex> lock(map_mutex_);
      for (const auto& [fd, callback] : watched_) {
        FD_SET(fd, &readable);
        highest = std::max(highest, fd);
      }
    }
    if (select(highest + 1, &readable, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      LOG(ERROR) << "ThreadRoutine: select failed: " << strerror(errno);
      return;
    }
    if (FD_ISSET(pipe_[0], &readable)) return;
    // Called without the map mutex: a callback may stop the watcher.
    std::vector<std::pair<int, std::function<void(int)>>> ready;
    {
      std::lock_guard<std::mutex> lock(map_mutex_);
      for (const auto& [fd, callback] : watched_) {
        // Callbacks are copied so they can run unlocked. A descriptor added since select returned
        // has no bit set and waits for a later pass.
        if (FD_ISSET(fd, &readable) && callback) ready.emplace_back(fd, callback);
      }
    }
    for (const auto& [fd, callback] : ready) {
      // Checked before each callback, so a stop made by one callback keeps the rest of the batch
      // from running.
      if (!running_) return;
      callback(fd);
    }
  }
}

}  // namespace android::hardware::bluetooth::async
