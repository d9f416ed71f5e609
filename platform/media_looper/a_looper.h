#pragma once

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <android-base/thread_annotations.h>

// The media foundation's message looper: an ALooper runs one thread that
// delivers AMessages, in posting order (by due time for delayed ones), to the
// AHandler each message targets. Handlers and loopers are owned by shared
// pointers; a message only keeps weak references to its target, so a message
// whose handler is gone is dropped.
namespace android {

using status_t = int32_t;
constexpr status_t OK = 0;
constexpr status_t INVALID_OPERATION = -38;  // -ENOSYS
constexpr status_t NAME_NOT_FOUND = -2;      // -ENOENT
constexpr status_t UNKNOWN_ERROR = INT32_MIN;

class ALooper;
class AMessage;

class AHandler : public std::enable_shared_from_this<AHandler> {
 public:
  using handler_id = int32_t;
  virtual ~AHandler() = default;
  handler_id id() const;
  std::shared_ptr<ALooper> getLooper() const;

 protected:
  virtual void onMessageReceived(const std::shared_ptr<AMessage>& msg) = 0;

 private:
  friend class ALooper;
  void setID(handler_id id, const std::weak_ptr<ALooper>& looper);

  mutable std::mutex mutex_;
  handler_id id_ GUARDED_BY(mutex_) = 0;
  std::weak_ptr<ALooper> looper_ GUARDED_BY(mutex_);
};

class AMessage : public std::enable_shared_from_this<AMessage> {
 public:
  AMessage() = default;
  AMessage(uint32_t what, const std::shared_ptr<const AHandler>& handler);

  uint32_t what() const { return what_; }
  void setWhat(uint32_t what) { what_ = what; }
  void setTarget(const std::shared_ptr<const AHandler>& handler);

  void setInt32(const char* name, int32_t value) { ints_[name] = value; }
  bool findInt32(const char* name, int32_t* value) const;

  // Queues the message on its handler's looper after `delayUs`. Returns
  // NAME_NOT_FOUND when the handler or its looper is gone.
  status_t post(int64_t delayUs = 0);

 private:
  friend class ALooper;
  uint32_t what_ = 0;
  std::weak_ptr<AHandler> handler_;
  std::map<std::string, int32_t> ints_;
};

class ALooper : public std::enable_shared_from_this<ALooper> {
 public:
  using handler_id = AHandler::handler_id;

  ALooper() = default;
  ~ALooper();
  ALooper(const ALooper&) = delete;
  ALooper& operator=(const ALooper&) = delete;

  // Thread name (the first 15 characters reach the kernel).
  void setName(const char* name);
  const char* getName() const { return name_.c_str(); }

  // Registers `handler` with this looper; 0 when it already has a looper.
  handler_id registerHandler(const std::shared_ptr<AHandler>& handler);
  void unregisterHandler(handler_id id);

  // Starts the looper thread with nice value `priority`. Only the own-thread
  // form is supported: runOnCallingThread answers INVALID_OPERATION, and so
  // does a second start. A priority the process may not take is ignored.
  status_t start(bool runOnCallingThread = false, bool canCallJava = false,
                 int32_t priority = 0);
  // The running thread holds a reference to the looper, so a started looper
  // lives until stop(). Stops and joins the thread; undelivered messages are dropped. A call from
  // the looper thread itself only asks the thread to end.
  status_t stop();

 private:
  friend class AMessage;
  struct Event {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    std::shared_ptr<AMessage> msg;
  };
  void post(const std::shared_ptr<AMessage>& msg, int64_t delayUs);
  void loop(int32_t priority);

  std::string name_ = "ALooper";
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Event> queue_ GUARDED_BY(mutex_);
  uint64_t seq_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
  std::map<handler_id, std::weak_ptr<AHandler>> handlers_ GUARDED_BY(mutex_);
};

}  // namespace android
