// Runs one-shot timers from a single timerfd with two worker threads. The timer worker blocks in
// epoll_wait, posts a message to the task worker when the descriptor expires, and posts itself the
// next wait. The task worker removes the earliest due entry, re-arms for the one after it and runs
// the callback with the lock released. timers_ finds a timer by address and order_ sorts the same
// timers by deadline, so both must change together under mutex_, and the descriptor must follow
// the front of order_.
#define LOG_TAG "bluetooth_hal.timer_manager"

#include "bluetooth_hal/util/timer_manager.h"

#include <android-base/logging.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bluetooth_hal::util {
namespace {

constexpr size_t kWorkerQueueSize = 10;

// Non-blocking: a re-arm between epoll_wait and read leaves nothing to read,
// and the worker must go back to epoll_wait (where a stop can reach it)
// instead of blocking in read.
int CreateTimerFd() {
  int fd = timerfd_create(CLOCK_BOOTTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0 && errno == EPERM) {
    // Without CAP_WAKE_ALARM (a host, a test) the alarm clock is refused; the
    // boot-time clock keeps the same deadlines without waking from suspend.
    LOG(WARNING) << __func__ << ": CLOCK_BOOTTIME_ALARM not permitted, using CLOCK_BOOTTIME";
    fd = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  }
  return fd;
}

}  // namespace

TimerManager& TimerManager::GetManager() {
  // Allocated once and not deleted, so no destructor runs at process exit while other threads may
  // still use the manager.
  static TimerManagerImpl* const kManager = new TimerManagerImpl();
  return *kManager;
}

// Both threads start in the initializer list, before the descriptors exist, and stay idle until a
// message arrives. An early return leaves running_ false and starts no wait loop.
TimerManagerImpl::TimerManagerImpl(Clock now)
    : now_(std::move(now)),
      task_worker_([this](TaskMessage message) { HandleTaskMessage(message); }, kWorkerQueueSize),
      timer_worker_([this](TimerMessage message) { HandleTimerMessage(message); },
                    kWorkerQueueSize) {
  android::base::unique_fd timer_fd(CreateTimerFd());
  if (timer_fd.get() < 0) {
    LOG(ERROR) << __func__ << ": Failed to create timerfd: " << strerror(errno);
    return;
  }
  epoll_fd_.reset(TEMP_FAILURE_RETRY(epoll_create1(EPOLL_CLOEXEC)));
  if (epoll_fd_.get() < 0) {
    LOG(ERROR) << __func__ << ": Failed to create epoll fd: " << strerror(errno);
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = timer_fd.get();
  if (TEMP_FAILURE_RETRY(epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, timer_fd.get(), &event)) != 0) {
    LOG(ERROR) << __func__ << ": Failed to add timer fd to epoll: " << strerror(errno);
    epoll_fd_.reset();
    return;
  }
  // Shares the epoll set with the timer, because epoll_wait is called without a timeout and needs
  // another way to be woken.
  stop_fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stop_fd_.get() >= 0) {
    epoll_event stop_event{};
    stop_event.events = EPOLLIN;
    stop_event.data.fd = stop_fd_.get();
    epoll_ctl(epoll_fd_.get(), EPOLL_CTL_ADD, stop_fd_.get(), &stop_event);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timer_fd_ = std::move(timer_fd);
  }
  // Must precede the first kWait: HandleTimerMessage returns without posting the next wait when it
  // finds this false.
  running_ = true;
  timer_worker_.Post({kWait});
}

TimerManagerImpl::~TimerManagerImpl() {
  // Cleared before the write below, so that the woken timer worker sees it and ends its loop.
  running_ = false;
  if (stop_fd_.get() >= 0) {
    // The eventfd is not read back and stays readable, so a worker that enters epoll_wait only
    // after this write still returns at once.
    const uint64_t one = 1;
    TEMP_FAILURE_RETRY(write(stop_fd_.get(), &one, sizeof(one)));
  }
}

// Does one wait per message and then posts the next, so at most one kWait is queued and this Post
// does not have to wait for room.
void TimerManagerImpl::HandleTimerMessage(TimerMessage message) {
  if (message.type != kWait) {
    LOG(ERROR) << __func__ << ": Unknown message: " << message.type;
    return;
  }
  if (!running_) return;
  epoll_event event{};
  const int count = TEMP_FAILURE_RETRY(epoll_wait(epoll_fd_.get(), &event, 1, -1));
  // Checked again because the wake-up may have come from stop_fd_.
  if (!running_) return;
  if (count < 0) {
    LOG(ERROR) << __func__ << ": epoll_wait error: " << strerror(errno);
  } else if (count > 0) {
    int timer_fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timer_fd = timer_fd_.get();
    }
    uint64_t expirations = 0;
    // The expiration count is not needed: one message is enough, since ArmLocked posts another if
    // the next timer is due as well.
    if (TEMP_FAILURE_RETRY(read(timer_fd, &expirations, sizeof(expirations))) ==
        static_cast<ssize_t>(sizeof(expirations))) {
      task_worker_.Post({kRunDueTimers});
    }
  }
  timer_worker_.Post({kWait});
}

void TimerManagerImpl::HandleTaskMessage(TaskMessage message) {
  if (message.type != kRunDueTimers) {
    LOG(ERROR) << __func__ << ": Unknown message: " << message.type;
    return;
  }
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The timer that expired may have been cancelled before this message was handled.
    if (order_.empty()) return;
    auto earliest = order_.begin();
    // The front can lie in the future after a reschedule, or because ArmLocked rounds down to
    // whole milliseconds.
    if (earliest->deadline > now_()) {
      ArmLocked();
      return;
    }
    callback = std::move(earliest->callback);
    // Both entries go before the callback runs, so the callback sees its timer as unscheduled and
    // can schedule it again. The order_ entry goes second because its timer field is the key here.
    timers_.erase(earliest->timer);
    order_.erase(earliest);
    ArmLocked();
  }
  if (callback) callback();
}

// Programs a relative one-shot expiry for the front of order_. With no timers the spec stays zero,
// which disarms the descriptor.
bool TimerManagerImpl::ArmLocked() {
  itimerspec spec{};
  if (!order_.empty()) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        order_.begin()->deadline - now_());
    // A zero it_value would disarm the timer, so a deadline less than 1 ms away goes straight to
    // the task worker, which comes back here until the deadline has passed.
    if (remaining < std::chrono::milliseconds(1)) {
      task_worker_.Post({kRunDueTimers});
      return true;
    }
    // For example, 1500 ms becomes 1 s and 500 * 1000000 = 500000000 ns.
    spec.it_value.tv_sec = remaining.count() / 1000;
    spec.it_value.tv_nsec = (remaining.count() % 1000) * 1000000;
  }
  if (timerfd_settime(timer_fd_.get(), 0, &spec, nullptr) != 0) {
    LOG(ERROR) << __func__ << ": Failed to set timerfd: " << strerror(errno);
    return false;
  }
  armed_for_ = std::chrono::seconds(spec.it_value.tv_sec) +
               std::chrono::nanoseconds(spec.it_value.tv_nsec);
  return true;
}

bool TimerManagerImpl::Schedule(Timer* timer, const std::function<void()>& callback,
                                std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TimePoint deadline = now_() + delay;
  auto existing = timers_.find(timer);
  if (existing != timers_.end()) {
    // A timer is scheduled at most once: the new deadline replaces the old.
    RemoveOrderEntriesLocked(timer, existing->second.deadline);
  }
  // Overwrites the old deadline, which was needed above to find the entry in order_.
  timers_[timer] = TimerEvent{deadline, callback};
  const auto inserted = order_.insert(OrderEntry{deadline, timer, callback});
  // Replacing a deadline can also move the front: with A at 100 ms and B at 300 ms, moving A to
  // 500 ms leaves B first, and the descriptor should no longer wake at 100 ms.
  if (inserted == order_.begin() || existing != timers_.end()) return ArmLocked();
  return true;
}

// Also returns false for a timer that has fired, as its entry is removed before the callback
// starts; that callback may still be running.
bool TimerManagerImpl::Cancel(Timer* timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = timers_.find(timer);
  if (it == timers_.end()) {
    LOG(ERROR) << __func__ << ": Timer not found: " << static_cast<const void*>(timer);
    return false;
  }
  // Has to be read before the entry is removed.
  const bool was_earliest = !order_.empty() && order_.begin()->timer == timer;
  RemoveOrderEntriesLocked(timer, it->second.deadline);
  timers_.erase(it);
  if (was_earliest) ArmLocked();
  return true;
}

bool TimerManagerImpl::IsScheduled(Timer* timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.contains(timer);
}

void TimerManagerImpl::RemoveOrderEntriesLocked(Timer* timer, TimePoint deadline) {
  // OrderEntry compares only deadline and timer, so a null callback is enough for the lookup.
  auto [first, last] = order_.equal_range(OrderEntry{deadline, timer, nullptr});
  order_.erase(first, last);
}

std::chrono::nanoseconds TimerManagerImpl::ArmedTimeForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_for_;
}

}  // namespace bluetooth_hal::util
