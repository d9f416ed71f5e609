#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace aidl::android::hardware::audio::effect {

// A thread that calls process() over and over while started. process() may
// block (on an event flag): whoever stops or destroys the thread first
// wakes it. Derived classes call destroyThread() in their destructor.
class EffectThread {
 public:
  EffectThread() = default;
  virtual ~EffectThread();
  EffectThread(const EffectThread&) = delete;
  EffectThread& operator=(const EffectThread&) = delete;

  // Creates the (stopped) thread; false when it already exists. The
  // priority is a nice value, applied when permitted.
  bool createThread(const std::string& name, int priority);
  bool startThread();
  bool stopThread();
  // Ends and joins the thread; waits for a running process() to return.
  void destroyThread();

  virtual void process() = 0;

 private:
  void Loop(std::string name, int priority);

  std::mutex mutex_;
  std::condition_variable cv_;
  bool created_ = false;
  bool running_ = false;
  bool exit_ = false;
  std::thread thread_;
};

}  // namespace aidl::android::hardware::audio::effect
