// Implements a single-threaded message loop over a queue sorted by due time. AMessage::post()
// resolves the target handler and its looper and hands the message to ALooper::post(), which
// inserts it and wakes loop(). The loop pops due messages and calls the handler with the looper's
// mutex released. Handlers carry their own mutex for the id and looper link, which registration
// sets and unregistration clears.
#define LOG_TAG "ALooper"

#include "platform/media_looper/a_looper.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <android-base/logging.h>

namespace android {
namespace {

// Shared by all loopers, so ids don't repeat between them; starting at 1 leaves 0 to mean "not
// registered".
std::atomic<AHandler::handler_id> gNextHandlerId{1};

}  // namespace

AHandler::handler_id AHandler::id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id_;
}

std::shared_ptr<ALooper> AHandler::getLooper() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return looper_.lock();
}

void AHandler::setID(handler_id id, const std::weak_ptr<ALooper>& looper) {
  std::lock_guard<std::mutex> lock(mutex_);
  id_ = id;
  looper_ = looper;
}

AMessage::AMessage(uint32_t what, const std::shared_ptr<const AHandler>& handler) : what_(what) {
  setTarget(handler);
}

void AMessage::setTarget(const std::shared_ptr<const AHandler>& handler) {
  // The cast is needed because delivery calls the non-const onMessageReceived().
  handler_ = std::const_pointer_cast<AHandler>(handler);
}

bool AMessage::findInt32(const char* name, int32_t* value) const {
  auto it = ints_.find(name);
  if (it == ints_.end()) return false;
  *value = it->second;
  return true;
}

status_t AMessage::post(int64_t delayUs) {
  std::shared_ptr<AHandler> handler = handler_.lock();
  if (!handler) return NAME_NOT_FOUND;
  std::shared_ptr<ALooper> looper = handler->getLooper();
  if (!looper) return NAME_NOT_FOUND;
  // shared_from_this() requires that a shared_ptr already owns the message; one on the stack can't
  // be posted.
  looper->post(shared_from_this(), delayUs);
  return OK;
}

ALooper::~ALooper() { stop(); }

void ALooper::setName(const char* name) { name_ = name != nullptr ? name : ""; }

ALooper::handler_id ALooper::registerHandler(const std::shared_ptr<AHandler>& handler) {
  if (!handler || handler->getLooper()) {
    LOG(ERROR) << __func__ << ": handler is null or already registered";
    return 0;
  }
  handler_id id = gNextHandlerId++;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[id] = handler;
  }
  handler->setID(id, weak_from_this());
  return id;
}

void ALooper::unregisterHandler(handler_id id) {
  std::shared_ptr<AHandler> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return;
    handler = it->second.lock();
    handlers_.erase(it);
  }
  // Clearing the link makes later posts return NAME_NOT_FOUND and makes loop() drop messages
  // already queued for this handler.
  if (handler) handler->setID(0, {});
}

status_t ALooper::start(bool runOnCallingThread, bool /*canCallJava*/, int32_t priority) {
  if (runOnCallingThread) return INVALID_OPERATION;
  std::lock_guard<std::mutex> lock(mutex_);
  // thread_ stays joinable until stop() moves or detaches it, which is what refuses a second
  // start.
  if (thread_.joinable()) return INVALID_OPERATION;
  stopping_ = false;
  // The thread keeps the looper alive until stop() ends it.
  std::shared_ptr<ALooper> self = shared_from_this();
  thread_ = std::thread([self, priority] { self->loop(priority); });
  return OK;
}

status_t ALooper::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
    cv_.notify_all();
    if (!thread_.joinable()) return OK;
    // A thread can't join itself. Once detached, it leaves loop() after the current handler
    // returns and sees stopping_.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      return OK;
    }
    thread = std::move(thread_);
  }
  // Joined without the mutex, because loop() has to take it again before it can see stopping_ and
  // exit.
  thread.join();
  return OK;
}

void ALooper::post(const std::shared_ptr<AMessage>& msg, int64_t delayUs) {
  auto due = std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<int64_t>(0, delayUs));
  std::lock_guard<std::mutex> lock(mutex_);
  Event event{due, seq_++, msg};
  // Ties on due time fall back to seq, so equal deadlines keep posting order. With entries due at
  // 100 (seq 0) and 5 (seq 1), a new one due at 5 with seq 2 lands between them.
  auto pos = std::upper_bound(queue_.begin(), queue_.end(), event, [](const Event& a, const Event& b) {
    return a.due < b.due || (a.due == b.due && a.seq < b.seq);
  });
  queue_.insert(pos, std::move(event));
  // The new event may be due before the one the loop is sleeping for, so the loop must recompute
  // its wait.
  cv_.notify_all();
}

void ALooper::loop(int32_t priority) {
  // Linux limits a thread name to 16 bytes with the terminator and rejects longer ones instead of
  // cutting them.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  if (priority != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), priority) != 0) {
    PLOG(DEBUG) << __func__ << ": cannot set priority " << priority << " on " << name_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Both waits return to this test, so a stop, a spurious wakeup or an earlier new event is
  // noticed before anything is delivered.
  while (!stopping_) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (queue_.front().due > now) {
      cv_.wait_until(lock, queue_.front().due);
      continue;
    }
    std::shared_ptr<AMessage> msg = std::move(queue_.front().msg);
    queue_.pop_front();
    // Handlers run unlocked so that they can post, register or stop on this same looper without
    // deadlock.
    lock.unlock();
    std::shared_ptr<AHandler> handler = msg->handler_.lock();
    // The handler may have been unregistered or moved to another looper since the message was
    // posted, so the link is checked again here.
    if (handler && handler->getLooper().get() == this) handler->onMessageReceived(msg);
    // These may be the last references; dropping them before relocking lets a handler's destructor
    // call into the looper.
    msg.reset();
    handler.reset();
    lock.lock();
  }
}

}  // namespace android
