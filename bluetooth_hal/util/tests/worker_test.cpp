// Checks how Worker orders, drops and releases messages, in several cases with a handler that
// blocks on a promise so the test body knows what the worker thread is doing before the next step.
// The handler signals that it has started, the body then fills the queue or begins destruction,
// and a second promise lets the handler go on. Short sleeps stand in where a state cannot be
// signalled, such as a poster waiting inside Post.
#define LOG_TAG "bluetooth_hal.worker_test"

#include "bluetooth_hal/util/worker.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::util {
namespace {

using namespace std::chrono_literals;

TEST(WorkerTest, HandlesMessagesInPostingOrderOnItsThread) {
  std::mutex mutex;
  std::vector<int> handled;
  std::promise<std::thread::id> done;
  {
    Worker<int> worker(
        [&](int value) {
          std::lock_guard<std::mutex> lock(mutex);
          handled.push_back(value);
          if (value == 99) done.set_value(std::this_thread::get_id());
        },
        10);
    for (int i = 0; i < 100; ++i) worker.Post(i);  // waits for room as it goes
    // The promise keeps its value, so the future may be taken even after the handler has seen 99.
    auto worker_thread = done.get_future();
    ASSERT_EQ(worker_thread.wait_for(5s), std::future_status::ready);
    EXPECT_NE(worker_thread.get(), std::this_thread::get_id());
  }
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  // No lock is needed here: leaving the block ran ~Worker, which joined the thread that wrote to
  // the vector.
  EXPECT_EQ(handled, expected);
}

TEST(WorkerTest, DestructionDropsQueuedMessages) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> handled = 0;
  std::promise<void> first_started;
  {
    Worker<int> worker(
        [&](int value) {
          if (value == 0) {
            first_started.set_value();
            released.wait();
          }
          ++handled;
        },
        10);
    worker.Post(0);
    first_started.get_future().wait();
    for (int i = 1; i <= 5; ++i) worker.Post(i);
    // The destructor joins a thread still blocked on message 0, so the release must come from
    // another thread, once the destructor has had time to clear messages 1 to 5.
    std::thread releaser([&] {
      std::this_thread::sleep_for(20ms);
      release.set_value();
    });
    releaser.detach();
  }
  EXPECT_EQ(handled, 1);
}

TEST(WorkerTest, PostDuringShutdownIsDroppedSilently) {
  platform::testing::LogCapture capture;
  std::promise<void> in_handler;
  std::promise<void> finish;
  std::atomic<int> handled = 0;
  Worker<int>* worker = nullptr;
  worker = new Worker<int>(
      [&](int value) {
        ++handled;
        if (value == 0) {
          in_handler.set_value();
          finish.get_future().wait();
          worker->Post(3);  // the worker is stopping: dropped
        }
      },
      1);
  worker->Post(0);
  // Message 0 must have left the queue, or Post(1) would find the single slot taken.
  in_handler.get_future().wait();
  worker->Post(1);  // fills the queue
  // A poster waiting for room while the worker is destroyed is released and
  // its message dropped.
  std::thread poster([&] { worker->Post(2); });
  std::this_thread::sleep_for(20ms);
  // Deletion waits for the handler of message 0, so it needs its own thread while this one sets
  // the promise.
  std::thread destroyer([&] { delete worker; });
  std::this_thread::sleep_for(20ms);
  finish.set_value();
  poster.join();
  destroyer.join();
  // Only 0 is handled: the destructor clears 1, and Post drops 2 and 3 because the worker is no
  // longer running.
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(capture.Entries().empty()) << capture.Dump();
}

// A handler may destroy its own worker; the detached thread then leaves
// without touching the freed worker.
TEST(WorkerTest, HandlerMayDestroyItsOwnWorker) {
  std::promise<void> done;
  Worker<int>* worker = nullptr;
  worker = new Worker<int>(
      [&](int) {
        std::promise<void>* finished = &done;  // the closure dies with the worker
        delete worker;
        finished->set_value();
      },
      10);
  worker->Post(1);
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // lets the detached thread run to its end
}

using WorkerDeathTest = ::testing::Test;

TEST_F(WorkerDeathTest, FullQueueEndsTheProcessAfterTheWait) {
  EXPECT_DEATH(
      {
        std::promise<void> started;
        std::promise<void> never;
        auto worker = new Worker<int>(
            [&](int value) {
              // The handler never returns from message 0, so 1 to 10 fill the queue and 11 times
              // out after 50 ms.
              if (value == 0) started.set_value();
              never.get_future().wait();
            },
            10, 50ms);
        worker->Post(0);
        started.get_future().wait();
        for (int i = 1; i <= 10; ++i) worker->Post(i);
        worker->Post(11);
      },
      "Post: Timeout, no space in the message queue\\.");
}

}  // namespace
}  // namespace bluetooth_hal::util
