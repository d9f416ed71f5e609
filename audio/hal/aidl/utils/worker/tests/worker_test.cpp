/*
 * Tests Worker through a small subclass whose loop blocks on a condition variable, as a queue
 * consumer would. Test and worker thread share the fields under one mutex: the loop reports its
 * turns, and NotifyStop sets the flag that lets it return.
 */
#include "audio/hal/aidl/utils/worker/worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace vendor::zorbel::quenlith::audio::hal::utils::worker {
namespace {

// Waits on its own condition; NotifyStop wakes it.
class QueueWorker : public Worker {
 public:
  QueueWorker() : Worker("cw-primary-playback", -16) {}
  // Stops here because ThreadLoop uses members of this class, which are destroyed before the base
  // destructor runs.
  ~QueueWorker() override { Stop(); }

  void NotifyStop() override {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the wake-up can't fall between the loop's check of the flag and its
    // wait.
    wake_ = true;
    cv_.notify_all();
  }
  void ThreadLoop() override {
    // 15 characters and the terminating zero, the longest thread name Linux keeps.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::unique_lock lock(mutex_);
    thread_name_ = name;
    ++loops_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return wake_; });
  }
  void WaitForLoops(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return loops_ >= n; });
  }
  std::string thread_name() {
    std::lock_guard lock(mutex_);
    return thread_name_;
  }
  int loops() {
    std::lock_guard lock(mutex_);
    return loops_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool wake_ = false;
  int loops_ = 0;
  std::string thread_name_;
};

TEST(WorkerTest, RunsNamedLoopUntilStopWakesIt) {
  QueueWorker worker;
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(worker.Start());
  worker.WaitForLoops(1);
  EXPECT_EQ(worker.thread_name(), "cw-primary-play");  // cut to the kernel's limit
  EXPECT_TRUE(worker.IsRunning());
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  // One turn: the stop ended the blocked loop without starting another.
  EXPECT_EQ(worker.loops(), 1);
  worker.Stop();  // no-op
  EXPECT_NE(worker.ToYaml().find("Name: cw-primary-playback"), std::string::npos);
}

TEST(WorkerTest, RestartsAfterStop) {
  QueueWorker worker;
  ASSERT_TRUE(worker.Start());
  worker.WaitForLoops(1);
  worker.Stop();
  ASSERT_TRUE(worker.Start());  // the wake flag stays set: loops run back to back
  // loops_ isn't reset by a stop, so after one turn in the first run the restarted thread has to
  // add two more.
  worker.WaitForLoops(3);
  worker.Stop();
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::worker
