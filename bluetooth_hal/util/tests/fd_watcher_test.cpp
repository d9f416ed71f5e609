#include "bluetooth_hal/util/fd_watcher.h"

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::util {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(write_end.get(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  android::base::unique_fd read_end;
  android::base::unique_fd write_end;
};

class Collector {
 public:
  std::function<void(int)> Reader() {
    return [this](int fd) {
      char buffer[64];
      const ssize_t count = read(fd, buffer, sizeof(buffer));
      std::lock_guard<std::mutex> lock(mutex_);
      if (count > 0) data_[fd].append(buffer, count);
      cv_.notify_all();
    };
  }
  bool WaitFor(int fd, const std::string& expected) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, 5s, [&] { return data_[fd] == expected; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, std::string> data_;
};

TEST(FdWatcherTest, DeliversReadsFromEveryWatchedDescriptor) {
  Pipe a, b;
  Collector collector;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), collector.Reader()), 0);
  ASSERT_EQ(watcher.StartWatching(b.read_end.get(), collector.Reader()), 0);
  // b joins at the next rebuild of the descriptor set; data on a triggers one.
  a.Write("hello");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "hello"));
  b.Write("world");
  a.Write("!");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "hello!"));
  ASSERT_TRUE(collector.WaitFor(b.read_end.get(), "world"));
  watcher.StopThread();
}

TEST(FdWatcherTest, FirstCallbackOfADescriptorStays) {
  Pipe a;
  Collector first;
  std::atomic<int> second_calls = 0;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), first.Reader()), 0);
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), [&](int) { ++second_calls; }), 0);
  a.Write("x");
  ASSERT_TRUE(first.WaitFor(a.read_end.get(), "x"));
  EXPECT_EQ(second_calls, 0);
}

// Everything a callback touches is declared before the watcher, so the
// watcher thread is gone before it is.
TEST(FdWatcherTest, StopsCleanlyAndCanStartAgain) {
  Pipe a;
  std::atomic<int> calls = 0;
  Collector collector;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(),
                                  [&](int fd) {
                                    char byte;
                                    (void)read(fd, &byte, 1);
                                    ++calls;
                                  }),
            0);
  watcher.StopThread();
  watcher.StopThread();  // a second stop does nothing
  a.Write("x");
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls, 0);  // stopped watchers forget their descriptors

  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), collector.Reader()), 0);
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "x"));
}

TEST(FdWatcherTest, CallbackMayStopTheWatcher) {
  Pipe a;
  std::promise<void> stopped;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(),
                                  [&](int fd) {
                                    char byte;
                                    (void)read(fd, &byte, 1);
                                    watcher.StopThread();
                                    stopped.set_value();
                                  }),
            0);
  a.Write("x");
  ASSERT_EQ(stopped.get_future().wait_for(5s), std::future_status::ready);
}

// Callbacks run without the watcher's lock: one may watch another descriptor.
TEST(FdWatcherTest, CallbackMayWatchAnotherDescriptor) {
  Pipe a, b;
  Collector collector;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(),
                                  [&](int fd) {
                                    char byte;
                                    (void)read(fd, &byte, 1);
                                    EXPECT_EQ(watcher.StartWatching(b.read_end.get(),
                                                                    collector.Reader()),
                                              0);
                                  }),
            0);
  a.Write("x");
  b.Write("y");
  a.Write("z");  // rebuilds the descriptor set if b was not in it yet
  ASSERT_TRUE(collector.WaitFor(b.read_end.get(), "y"));
  watcher.StopThread();
}

// A lock taken by a callback may also be held around StartWatching (the
// router does so); the watcher's own lock is never part of that order.
TEST(FdWatcherTest, CallbackLockMayBeHeldAroundStartWatching) {
  Pipe a, b;
  std::mutex owner_mutex;
  Collector collector;
  std::function<void(int)> reader = collector.Reader();
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(),
                                  [&](int fd) {
                                    std::lock_guard<std::mutex> lock(owner_mutex);
                                    reader(fd);
                                  }),
            0);
  a.Write("x");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "x"));
  {
    std::lock_guard<std::mutex> lock(owner_mutex);
    ASSERT_EQ(watcher.StartWatching(b.read_end.get(), collector.Reader()), 0);
  }
  b.Write("y");
  a.Write("z");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "xz"));
  ASSERT_TRUE(collector.WaitFor(b.read_end.get(), "y"));
  watcher.StopThread();
}


// select() cannot take descriptors outside an fd_set: they are refused rather
// than written past the set.
TEST(FdWatcherTest, DescriptorsOutsideTheSelectSetAreRefused) {
  platform::testing::LogCapture capture;
  Pipe a;
  Collector collector;
  FdWatcher watcher;
  for (int fd : {-1, FD_SETSIZE, FD_SETSIZE + 100}) {
    SCOPED_TRACE(fd);
    EXPECT_EQ(watcher.StartWatching(fd, [](int) {}), -1);
  }
  EXPECT_TRUE(capture.Contains("cannot be watched", android::base::ERROR));
  // The watcher still works for a usable descriptor.
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), collector.Reader()), 0);
  a.Write("x");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "x"));
}

// A select() failure ends the thread; the next StartWatching starts a new one
// instead of reporting success to a thread that is gone.
TEST(FdWatcherTest, WatchingAgainAfterSelectFailureRestartsTheThread) {
  platform::testing::LogCapture capture;
  Pipe a, b, c;
  Collector collector, fresh;
  FdWatcher watcher;
  ASSERT_EQ(watcher.StartWatching(a.read_end.get(), collector.Reader()), 0);
  ASSERT_EQ(watcher.StartWatching(b.read_end.get(), collector.Reader()), 0);
  a.Write("x");
  ASSERT_TRUE(collector.WaitFor(a.read_end.get(), "x"));
  b.read_end.reset();  // closed while watched: the next select() fails
  a.Write("y");         // wakes a select() that still held b
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!capture.Contains("ThreadRoutine: select() failed: ", android::base::ERROR) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(capture.Contains("ThreadRoutine: select() failed: ")) << capture.Dump();

  ASSERT_EQ(watcher.StartWatching(c.read_end.get(), fresh.Reader()), 0);
  c.Write("z");
  ASSERT_TRUE(fresh.WaitFor(c.read_end.get(), "z"));
  watcher.StopThread();
}

}  // namespace
}  // namespace bluetooth_hal::util
