/*
 * Runs real looper threads against a handler that records what it receives and on which thread.
 * The tests cover delivery order, thread name and priority, double start and registration, and
 * posts to handlers that are unregistered or destroyed.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media_looper/a_looper.h"

namespace android {
namespace {

class RecordingHandler : public AHandler {
 public:
  // Guards the fields below, which the looper thread writes while the test thread waits.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<uint32_t> whats;
  std::string threadName;
  int nice = 0;

  // Returns false if fewer than `n` messages have arrived after five seconds, so a lost message
  // fails the test instead of hanging it.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return whats.size() >= n; });
  }

 protected:
  void onMessageReceived(const std::shared_ptr<AMessage>& msg) override {
    // Room for 15 characters and the terminator.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    std::lock_guard<std::mutex> lock(mutex);
    threadName = name;
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    whats.push_back(msg->what());
    cv.notify_all();
  }
};

TEST(ALooperTest, DeliversInOrderOnNamedThread) {
  auto looper = std::make_shared<ALooper>();
  // Exactly 15 characters, so the name reaches the kernel uncut.
  looper->setName("Codec2.0 Looper");
  ASSERT_EQ(looper->start(false, false, -10), OK);
  EXPECT_EQ(looper->start(), INVALID_OPERATION);
  auto handler = std::make_shared<RecordingHandler>();
  ASSERT_NE(looper->registerHandler(handler), 0);
  EXPECT_EQ(looper->registerHandler(handler), 0);

  // Due in 100 ms, so that even a slow run (TSan, loaded machine) posts the
  // next three before it falls due.
  (std::make_shared<AMessage>(7, handler))->post(100000);
  for (uint32_t what = 1; what <= 3; ++what) {
    EXPECT_EQ(std::make_shared<AMessage>(what, handler)->post(), OK);
  }
  ASSERT_TRUE(handler->WaitFor(4));
  // Read without the mutex: all four posted messages are recorded, so the handler writes nothing
  // more. Message 7 was posted first but falls due last.
  EXPECT_EQ(handler->whats, (std::vector<uint32_t>{1, 2, 3, 7}));
  EXPECT_EQ(handler->threadName, "Codec2.0 Looper");
  if (geteuid() == 0) {  // raising priority needs privilege
    EXPECT_EQ(handler->nice, -10);
  }

  looper->unregisterHandler(handler->id());
  // The handler is still alive here; the post fails because unregistering cleared its looper link.
  EXPECT_EQ(std::make_shared<AMessage>(9, handler)->post(), NAME_NOT_FOUND);
  EXPECT_EQ(looper->stop(), OK);
}

TEST(ALooperTest, MessageToDestroyedHandlerIsRefused) {
  auto looper = std::make_shared<ALooper>();
  ASSERT_EQ(looper->start(), OK);
  auto msg = std::make_shared<AMessage>();
  {
    // Looper and message hold weak references, so the handler dies at the end of this block.
    auto handler = std::make_shared<RecordingHandler>();
    looper->registerHandler(handler);
    msg->setTarget(handler);
  }
  EXPECT_EQ(msg->post(), NAME_NOT_FOUND);
  looper->stop();
}

}  // namespace
}  // namespace android
