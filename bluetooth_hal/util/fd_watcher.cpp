#define LOG_TAG "bluetooth_hal.fd_watcher"

#include "bluetooth_hal/util/fd_watcher.h"

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bluetooth_hal::util {

class FdWatcher::Impl {
 public:
  ~Impl() {
    StopThread();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    ClosePipe();
  }

  int StartWatching(int fd, const std::function<void(int)>& on_readable) {
    if (!IsSelectable(fd)) {
      LOG(ERROR) << __func__ << ": fd " << fd << " cannot be watched by select().";
      return -1;
    }
    if (!running_ && thread_.get_id() != std::this_thread::get_id()) {
      JoinThread();  // a thread stopped from its own callback or by a select() failure
    }
    std::lock_guard<std::mutex> lock(mutex_);
    watched_.try_emplace(fd, on_readable);
    if (running_.exchange(true)) return 0;
    ClosePipe();
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      PLOG(ERROR) << __func__ << ": Failed to create notification pipe";
      running_ = false;
      return -1;
    }
    pipe_read_ = fds[0];
    pipe_write_ = fds[1];
    if (!IsSelectable(pipe_read_)) {
      LOG(ERROR) << __func__ << ": notification pipe fd " << pipe_read_
                 << " cannot be watched by select().";
      ClosePipe();
      running_ = false;
      return -1;
    }
    thread_ = std::thread([this] { ThreadRoutine(); });
    return 0;
  }

  void StopThread() {
    if (running_.exchange(false)) NotifyThread();
    // From a callback the thread itself empties the map once the callback
    // has returned.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    // Joined even when the thread stopped itself (from a callback that may
    // still be running): no callback runs once this returns.
    JoinThread();
    std::lock_guard<std::mutex> lock(mutex_);
    watched_.clear();
  }

 private:
  void JoinThread() {
    std::lock_guard<std::mutex> lock(join_mutex_);
    if (thread_.joinable()) thread_.join();
  }

  void NotifyThread() {
    const char byte = 0;
    if (TEMP_FAILURE_RETRY(write(pipe_write_, &byte, 1)) != 1) {
      LOG(ERROR) << "NotifyThread" << ": Failed to write to notification pipe: "
                 << strerror(errno) << ".";
    }
  }

  // FD_SET of a descriptor outside [0, FD_SETSIZE) writes past the set.
  static bool IsSelectable(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

  void ClosePipe() {
    if (pipe_read_ >= 0) close(pipe_read_);
    if (pipe_write_ >= 0) close(pipe_write_);
    pipe_read_ = pipe_write_ = -1;
  }

  void ThreadRoutine() {
    RunLoop();
    if (!running_) {
      std::lock_guard<std::mutex> lock(mutex_);
      watched_.clear();
    }
  }

  void RunLoop() {
    sched_param param{};
    param.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
      LOG(WARNING) << "ThreadRoutine" << ": Failed to set SCHED_FIFO: " << strerror(errno)
                   << ".";
    }
    while (running_) {
      fd_set read_fds;
      FD_ZERO(&read_fds);
      FD_SET(pipe_read_, &read_fds);
      int max_fd = pipe_read_;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [fd, callback] : watched_) {
          FD_SET(fd, &read_fds);
          max_fd = std::max(max_fd, fd);
        }
      }
      const int ready = select(max_fd + 1, &read_fds, nullptr, nullptr, nullptr);
      if (ready < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        // The thread is gone: the next StartWatching starts a new one.
        running_ = false;
        LOG(ERROR) << "ThreadRoutine" << ": select() failed: " << strerror(error) << ".";
        return;
      }
      if (FD_ISSET(pipe_read_, &read_fds)) {
        char byte;
        TEMP_FAILURE_RETRY(read(pipe_read_, &byte, 1));
        continue;
      }
      // Callbacks run without the lock: they take other components' locks
      // (the router's), which in turn may be held around StartWatching.
      ready_.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [fd, callback] : watched_) {
          if (FD_ISSET(fd, &read_fds)) ready_.emplace_back(fd, callback);
        }
      }
      for (const auto& [fd, callback] : ready_) {
        if (!running_) break;
        callback(fd);
      }
    }
    ready_.clear();
  }

  std::atomic<bool> running_{false};
  std::mutex join_mutex_;  // one joiner at a time
  std::thread thread_;
  std::mutex mutex_;
  std::unordered_map<int, std::function<void(int)>> watched_ GUARDED_BY(mutex_);
  // Callbacks of the descriptors found readable; used by the thread only and
  // kept to reuse its storage.
  std::vector<std::pair<int, std::function<void(int)>>> ready_;
  int pipe_read_ = -1;
  int pipe_write_ = -1;
};

FdWatcher::FdWatcher() : impl_(std::make_unique<Impl>()) {}
FdWatcher::~FdWatcher() = default;

int FdWatcher::StartWatching(int fd, const std::function<void(int)>& on_readable) {
  return impl_->StartWatching(fd, on_readable);
}

void FdWatcher::StopThread() { impl_->StopThread(); }

}  // namespace bluetooth_hal::util
