#pragma once

#include <android-base/logging.h>
#include <android-base/thread_annotations.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bluetooth_hal::util {

// A thread that handles messages of type T one at a time, in posting order,
// from a bounded FIFO. Post() may be called from any thread, including the
// worker's own; it waits up to `post_timeout` (10 s unless a test shortens it)
// for room and then ends the process with a FATAL line under the including
// file's LOG_TAG. Messages posted while the worker stops are dropped, and a
// poster still waiting for room is released before the worker is gone. A
// handler may destroy its own worker (the thread is then detached).
template <typename T>
class Worker {
 public:
  using Handler = std::function<void(T)>;
  static constexpr std::chrono::milliseconds kDefaultPostTimeout{10000};

  Worker(Handler handler, size_t max_queue,
         std::chrono::milliseconds post_timeout = kDefaultPostTimeout)
      : handler_(std::move(handler)), max_queue_(max_queue), post_timeout_(post_timeout) {
    thread_ = std::thread([this, alive = alive_] { Run(*alive); });
  }

  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      queue_.clear();
    }
    not_empty_.notify_all();
    not_full_.notify_all();
    {
      // A poster still waiting for room must leave before the members go.
      std::unique_lock<std::mutex> lock(mutex_);
      posters_left_.wait(lock, [this] { return waiting_posters_ == 0; });
    }
    // So must a poster still notifying (a few instructions after its post).
    while (notifying_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own handler: the thread leaves without touching
        // this object once the handler returns.
        *alive_ = false;
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void Post(T message) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + post_timeout_;
    ++waiting_posters_;
    while (running_ && queue_.size() >= max_queue_) {
      if (not_full_.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    if (!running_ || queue_.size() >= max_queue_) {
      const bool full = running_;
      if (--waiting_posters_ == 0 && !running_) posters_left_.notify_all();
      if (full) LOG(FATAL) << "Post" << ": Timeout, no space in the message queue.";
      return;
    }
    queue_.push_back(std::move(message));
    --waiting_posters_;  // running: no destructor waits for the count
    // The worker is woken after the lock is released, so it does not wake
    // only to wait for the lock; until the notification is done the poster
    // counts in `notifying_`, so the worker is not destroyed under it.
    notifying_.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    not_empty_.notify_one();
    notifying_.fetch_sub(1, std::memory_order_release);
  }

 private:
  void Run(const std::atomic<bool>& alive) {
    while (true) {
      T message;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait(lock, [this] { return !queue_.empty() || !running_; });
        if (!running_) return;
        message = std::move(queue_.front());
        queue_.pop_front();
      }
      handler_(std::move(message));
      if (!alive) return;
      not_full_.notify_all();
    }
  }

  const Handler handler_;
  const size_t max_queue_;
  const std::chrono::milliseconds post_timeout_;
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::condition_variable posters_left_;
  int waiting_posters_ GUARDED_BY(mutex_) = 0;
  std::atomic<int> notifying_{0};
  std::deque<T> queue_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = true;
  // Shared with the thread, which may outlive a worker destroyed from it.
  const std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::thread thread_;
};

}  // namespace bluetooth_hal::util
