#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo {

// Owns one thread of the given name that runs ClientAction() once per
// Notify() (notifications made while an action runs are merged into one
// more run) and, with a non-zero interval, also every `interval_ms`. A
// non-zero priority is the thread's nice value. The thread ends on Stop();
// a subclass calls Stop() in its destructor so no action runs on a
// half-destroyed object.
class RepeatedThread {
 public:
  RepeatedThread(unsigned priority, unsigned interval_ms, std::string name);
  virtual ~RepeatedThread();
  RepeatedThread(const RepeatedThread&) = delete;
  RepeatedThread& operator=(const RepeatedThread&) = delete;

  void Notify();
  void Stop();
  const std::string& name() const { return name_; }

 protected:
  virtual void ClientAction() = 0;

 private:
  void Run();

  const unsigned priority_;
  const unsigned interval_ms_;
  const std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

// Runs posted closures in order on its own thread.
class EventThread : public RepeatedThread {
 public:
  explicit EventThread(std::string name) : RepeatedThread(0, 0, std::move(name)) {}
  ~EventThread() override { Stop(); }
  void Post(std::function<void()> event);

 protected:
  void ClientAction() override;

 private:
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(queue_mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::adaptedinfo
