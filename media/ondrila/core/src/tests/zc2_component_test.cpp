/*
 * Drives a ZC2Component through its public calls, with a test codec as its hardware. queue_nb()
 * puts works on the input queue, the input looper hands them to processWork(), and finished ones
 * go to the output looper, which calls the listener. A work left unfinished waits in the pending
 * queue until popUpPendingQueue() and addOutputQueueAndPost() pass it on. Test and looper threads
 * meet in Waiter, whose mutex guards what the codec and the listener record. The fixture keeps the
 * components it makes and stops them before the simulated device goes away.
 */
#include "media/ondrila/core/src/zc2_component.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media/ondrila/core/src/testing/zc2_test_env.h"
#include "media/ondrila/core/src/zc2_base_params.h"

namespace {

using namespace std::chrono_literals;

// A thread name holds 15 characters and the terminator, which "Codec2.0 Looper" fills exactly. The
// buffer starts zeroed, so a failed lookup gives an empty string.
std::string ThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// Waits for a condition that other threads make true.
class Waiter {
 public:
  // Returns false if pred is still false after 5 seconds. pred runs with the mutex held, so it
  // must not lock it again, for instance through Notify().
  template <typename F>
  bool WaitFor(F pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, 5s, pred);
  }
  // The change is made under the mutex so that it cannot fall between a waiter's check of its
  // condition and its going to sleep, where the wake-up would be lost.
  void Notify(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
    }
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
};

class RecordingListener : public C2Component::Listener {
 public:
  struct Done {
    uint64_t frameIndex;
    uint32_t flags;
    c2_status_t result;
    std::string thread;
  };
  // The list is owned by value, so the works left in it are freed when this returns. What the
  // tests need is copied first, including the name of the calling thread.
  void onWorkDone_nb(std::weak_ptr<C2Component>, std::list<std::unique_ptr<C2Work>> items) override {
    for (auto& w : items) {
      uint32_t flags = w->worklets.empty() ? 0u : uint32_t(w->worklets.front()->output.flags);
      Done d{w->input.ordinal.frameIndex, flags, w->result, ThreadName()};
      waiter.Notify([&] { done.push_back(d); });
    }
  }
  void onTripped_nb(std::weak_ptr<C2Component>,
                    std::vector<std::shared_ptr<C2SettingResult>>) override {}
  void onError_nb(std::weak_ptr<C2Component>, uint32_t errorCode) override {
    waiter.Notify([&] { errors.push_back(errorCode); });
  }
  // n counts the works returned since the listener was made, not since the last wait: after three
  // works, the fourth is awaited with 4.
  bool WaitDone(size_t n) {
    return waiter.WaitFor([&] { return done.size() >= n; });
  }
  // Returns a copy taken under the mutex, because a looper may still be adding to the vector.
  std::vector<Done> Done_() {
    std::lock_guard<std::mutex> lock(waiter.mutex);
    return done;
  }
  Waiter waiter;
  std::vector<Done> done;
  std::vector<uint32_t> errors;
};

std::shared_ptr<ZC2BaseParams> gLastParams;

std::shared_ptr<ZC2ComponentInterface> DecoderInterface() {
  gLastParams = std::make_shared<ZC2BaseParams>(std::make_shared<C2ReflectorHelper>(),
                                                "c2.od.test.decoder", C2Component::KIND_DECODER,
                                                C2Component::DOMAIN_VIDEO, "video/hevc");
  return std::make_shared<ZC2ComponentInterface>("c2.od.test.decoder", 1, gLastParams);
}

// A codec whose hardware is played by the test: works finish at once,
// stay pending, are held inside processWork, or come back corrupted.
class TestComponent : public ZC2Component {
 public:
  // kPend leaves the work unfinished for FinishPending(). kHold blocks the input looper inside
  // processWork(), and the work finishes once it is let go.
  enum class Mode { kFinish, kPend, kHold, kCorrupt };
  struct Seen {
    uint64_t frameIndex;
    uint64_t iova;
    bool secondBuffer;
    bool cpuReadable;
    std::string thread;
  };

  explicit TestComponent(bool secure = false) : ZC2Component(1, DecoderInterface(), secure) {
    // A short interval lets stop() give up quickly on a work that stays in process, as in
    // StopWaitsForTheWorkInProcess.
    setStopPollIntervalUs(10);
  }

  // Runs on the input looper. Setting workletsProcessed to 1 marks the work as finished, so the
  // base class sends it to the output; at 0 it goes to the pending queue.
  void processWork(std::unique_ptr<ZC2Work>& work) override {
    Mode mode;
    {
      std::unique_lock<std::mutex> lock(waiter.mutex);
      // The mode is read before the wait, so it belongs to the work: one held here still finishes
      // when the test switches to kPend before letting it go.
      mode = mMode;
      seen.push_back({work->work->input.ordinal.frameIndex,
                      work->buffer ? work->buffer->iova() : 0, work->secondBuffer != nullptr,
                      work->buffer && work->buffer->getROBase() != nullptr, ThreadName()});
      waiter.cv.notify_all();
      // Waiting releases the mutex, which lets the test read and change the state meanwhile. There
      // is no timeout, so a test using kHold has to end it before teardown.
      if (mode == Mode::kHold) waiter.cv.wait(lock, [&] { return !mHolding; });
    }
    if (mode == Mode::kCorrupt) work->work->result = C2_CORRUPTED;
    if (mode != Mode::kPend) work->work->workletsProcessed = 1;
  }

  void SetMode(Mode mode) {
    // Both fields change together, so choosing another mode than kHold also releases a work that
    // is being held.
    waiter.Notify([&] {
      mMode = mode;
      mHolding = mode == Mode::kHold;
    });
  }
  void Unhold() { waiter.Notify([&] { mHolding = false; }); }
  bool WaitSeen(size_t n) {
    return waiter.WaitFor([&] { return seen.size() >= n; });
  }
  // Finishes `count` pending works, as the hardware's completion would; a
  // work reaches the pending queue just after processWork returns, so this
  // waits for them (5 s at most). Returns how many were finished.
  int FinishPending(int count = 1) {
    int n = 0;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    std::unique_ptr<ZC2Work> work;
    while (n < count && std::chrono::steady_clock::now() < deadline) {
      if (!popUpPendingQueue(work)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      work->work->workletsProcessed = 1;
      addOutputQueueAndPost(work);
      ++n;
    }
    return n;
  }
  void Trip() { setStateIndex(kTripped); }
  c2_status_t initialize() override {
    ++initializeCalls;
    return C2_OK;
  }

  Waiter waiter;
  // Appended to on the input looper under waiter.mutex, one entry for each processWork() call, so
  // works that were flushed or refused do not appear.
  std::vector<Seen> seen;
  int initializeCalls = 0;

 private:
  Mode mMode = Mode::kFinish;
  bool mHolding = false;
};

class ZC2ComponentTest : public ::testing::Test {
 protected:
  // Stops every component a test made, so that no looper thread outlives
  // the test's device and log capture. The fixture keeps each component
  // alive until then: stopped here, its loopers are joined by this thread,
  // whereas a component whose last reference a looper dropped stops that
  // looper from itself and leaves it to finish unjoined.
  void TearDown() override {
    // Weak references are taken before the owners are cleared, so that the loop can see when the
    // last strong one, perhaps held for a moment by a looper, is gone.
    std::vector<std::weak_ptr<TestComponent>> weak(made.begin(), made.end());
    for (auto& c : made) {
      // The results are ignored because tests leave their components in different states; one that
      // is already released answers C2_BAD_STATE and then C2_DUPLICATE.
      c->stop();
      c->release();
    }
    made.clear();
    for (auto& w : weak) {
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!w.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_TRUE(w.expired());
    }
  }
  std::shared_ptr<TestComponent> Make(bool secure = false) {
    auto c = std::make_shared<TestComponent>(secure);
    // Recorded before init(), so that teardown also handles a component whose setup failed. The
    // caller gets it in the Stopped state and has to start it.
    made.push_back(c);
    EXPECT_EQ(c->init(), C2_OK);
    EXPECT_EQ(c->setListener_vb(listener, C2_MAY_BLOCK), C2_OK);
    return c;
  }
  std::list<std::unique_ptr<C2Work>> Works(std::initializer_list<uint64_t> frames) {
    std::list<std::unique_ptr<C2Work>> items;
    for (uint64_t f : frames) items.push_back(zc2::testing::LinearWork(f));
    return items;
  }

  // Declared first and so destroyed last: the device and the log capture are still there when the
  // other members go.
  zc2::testing::Zc2TestEnv env;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::vector<std::shared_ptr<TestComponent>> made;
};

TEST_F(ZC2ComponentTest, LifecycleRunsWorksThroughBothLoopers) {
  auto c = Make();
  EXPECT_EQ(c->initializeCalls, 1);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kStopped);
  ASSERT_EQ(c->start(), C2_OK);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kRunning);

  auto items = Works({1, 2, 3});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  EXPECT_TRUE(items.empty());
  ASSERT_TRUE(listener->WaitDone(3));
  auto done = listener->Done_();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(done[i].frameIndex, i + 1);
    EXPECT_EQ(done[i].thread, "Output Looper");
  }
  ASSERT_EQ(c->seen.size(), 3u);
  EXPECT_EQ(c->seen[0].thread, "Codec2.0 Looper");
  EXPECT_NE(c->seen[0].iova, 0u);
  EXPECT_TRUE(c->seen[0].cpuReadable);
  ASSERT_EQ(env.device.Syncs().size(), 3u);
  EXPECT_EQ(env.device.Syncs()[0].flags, 6u);
  EXPECT_EQ(env.device.Syncs()[0].size, 4096u);

  // A work that the hardware finishes later goes through the pending queue.
  c->SetMode(TestComponent::Mode::kPend);
  items = Works({4});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(c->WaitSeen(4));
  std::list<std::unique_ptr<C2Work>> flushed;
  EXPECT_EQ(c->FinishPending(), 1);
  ASSERT_TRUE(listener->WaitDone(4));
  EXPECT_EQ(listener->Done_()[3].frameIndex, 4u);

  EXPECT_EQ(c->stop(), C2_OK);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kStopped);
  EXPECT_TRUE(env.device.Mappings().empty());  // input buffers went with their works
  ASSERT_EQ(c->start(), C2_OK);  // the loopers start again
  c->SetMode(TestComponent::Mode::kFinish);
  items = Works({5});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(5));
  EXPECT_EQ(c->reset(), C2_OK);
  EXPECT_EQ(c->release(), C2_OK);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kReleased);
  EXPECT_EQ(c->release(), C2_DUPLICATE);
}

// Every state operation in every state: the status and the state after it.
TEST_F(ZC2ComponentTest, StateTable) {
  using S = ZC2Component::StateIndex;
  using Op = std::function<c2_status_t(TestComponent&)>;
  auto listenerCopy = listener;
  // Both arrays are indexed by the state the component is in before the call: 0 Stopped, 1
  // Running, 2 Tripped, 3 Error, 4 Released.
  struct Row {
    const char* name;
    Op op;
    c2_status_t status[5];
    int32_t after[5];
  };
  // A tripped component leaves that state through start() or stop(), while reset() and release()
  // are refused. In Error, stop() and reset() return C2_OK but the state stays, and of these calls
  // just release() leaves it.
  const Row rows[] = {
      {"setListener_vb",
       [&](TestComponent& c) { return c.setListener_vb(listenerCopy, C2_MAY_BLOCK); },
       {C2_OK, C2_OK, C2_OK, C2_OK, C2_BAD_STATE},
       {S::kStopped, S::kRunning, S::kTripped, S::kError, S::kReleased}},
      {"queue_nb",
       [&](TestComponent& c) {
         auto items = Works({1});
         return c.queue_nb(&items);
       },
       {C2_BAD_STATE, C2_OK, C2_NOT_FOUND, C2_NOT_FOUND, C2_BAD_STATE},
       {S::kStopped, S::kRunning, S::kTripped, S::kError, S::kReleased}},
      {"announce_nb", [](TestComponent& c) { return c.announce_nb({}); },
       {C2_BAD_STATE, C2_NOT_FOUND, C2_NOT_FOUND, C2_NOT_FOUND, C2_BAD_STATE},
       {S::kStopped, S::kRunning, S::kTripped, S::kError, S::kReleased}},
      {"flush_sm",
       [](TestComponent& c) {
         std::list<std::unique_ptr<C2Work>> flushed;
         return c.flush_sm(C2Component::FLUSH_COMPONENT, &flushed);
       },
       {C2_BAD_STATE, C2_OK, C2_NOT_FOUND, C2_OK, C2_BAD_STATE},
       {S::kStopped, S::kRunning, S::kTripped, S::kError, S::kReleased}},
      {"drain_nb", [](TestComponent& c) { return c.drain_nb(C2Component::DRAIN_COMPONENT_WITH_EOS); },
       {C2_BAD_STATE, C2_NOT_FOUND, C2_NOT_FOUND, C2_NOT_FOUND, C2_BAD_STATE},
       {S::kStopped, S::kRunning, S::kTripped, S::kError, S::kReleased}},
      {"start", [](TestComponent& c) { return c.start(); },
       {C2_OK, C2_DUPLICATE, C2_OK, C2_BAD_STATE, C2_BAD_STATE},
       {S::kRunning, S::kRunning, S::kRunning, S::kError, S::kReleased}},
      {"stop", [](TestComponent& c) { return c.stop(); },
       {C2_DUPLICATE, C2_OK, C2_OK, C2_OK, C2_BAD_STATE},
       {S::kStopped, S::kStopped, S::kStopped, S::kError, S::kReleased}},
      {"reset", [](TestComponent& c) { return c.reset(); },
       {C2_OK, C2_OK, C2_BAD_STATE, C2_OK, C2_BAD_STATE},
       {S::kStopped, S::kStopped, S::kTripped, S::kError, S::kReleased}},
      {"release", [](TestComponent& c) { return c.release(); },
       {C2_OK, C2_OK, C2_BAD_STATE, C2_OK, C2_DUPLICATE},
       {S::kReleased, S::kReleased, S::kTripped, S::kReleased, S::kReleased}},
  };
  for (const Row& row : rows) {
    for (int state = 0; state < 5; ++state) {
      SCOPED_TRACE(testing::Message() << row.name << " in state " << state);
      // A fresh component for each pair, 9 x 5 = 45 in all, keeps one operation from changing the
      // starting state of the next. The fixture holds them until teardown.
      auto c = Make();
      if (state != S::kStopped && state != S::kReleased) {
        ASSERT_EQ(c->start(), C2_OK);
      }
      if (state == S::kTripped) c->Trip();
      if (state == S::kError) c->notify_error(C2_CORRUPTED);
      if (state == S::kReleased) {
        ASSERT_EQ(c->release(), C2_OK);
      }
      ASSERT_EQ(c->getStateIndex(), state);
      EXPECT_EQ(row.op(*c), row.status[state]);
      EXPECT_EQ(c->getStateIndex(), row.after[state]);
    }
  }
  EXPECT_TRUE(env.logs.Contains("queue_nb: Component is in bad state", android::base::WARNING,
                                "ZC2_Comp"));
}

TEST_F(ZC2ComponentTest, IllegalCallsAndListenerRules) {
  auto uninitialised = std::make_shared<TestComponent>();
  EXPECT_EQ(uninitialised->start(), C2_BAD_STATE);  // Released until init
  EXPECT_EQ(uninitialised->release(), C2_DUPLICATE);

  auto c = Make();
  EXPECT_EQ(c->setListener_vb(nullptr, C2_MAY_BLOCK), C2_BAD_VALUE);
  EXPECT_TRUE(env.logs.Contains("Listener can only be set to non-null value in stopped state"));
  ASSERT_EQ(c->start(), C2_OK);
  // An empty list, a null list and a list holding a null work are all refused with C2_CORRUPTED,
  // and the component keeps running: the next work goes through.
  std::list<std::unique_ptr<C2Work>> empty;
  EXPECT_EQ(c->queue_nb(&empty), C2_CORRUPTED);
  EXPECT_EQ(c->queue_nb(nullptr), C2_CORRUPTED);
  std::list<std::unique_ptr<C2Work>> nullWork;
  nullWork.push_back(nullptr);
  EXPECT_EQ(c->queue_nb(&nullWork), C2_CORRUPTED);
  EXPECT_TRUE(env.logs.Contains("queue_nb called with no work"));

  // The old listener survived the refused null; a null set while running drops it.
  auto items = Works({1});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_EQ(c->setListener_vb(nullptr, C2_MAY_BLOCK), C2_OK);
  items = Works({2});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  // No callback can announce work 2 without a listener, so the test watches the codec instead, and
  // stop() comes before the count so that no callback is still on its way.
  ASSERT_TRUE(c->WaitSeen(2));
  EXPECT_EQ(c->stop(), C2_OK);
  EXPECT_EQ(listener->Done_().size(), 1u);
}

// A queue_nb that fails part-way still gets the works it queued processed.
TEST_F(ZC2ComponentTest, PartlyFailedQueueStillProcessesQueuedWorks) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  std::list<std::unique_ptr<C2Work>> items;
  items.push_back(zc2::testing::LinearWork(1));
  items.push_back(zc2::testing::LinearWork(2, 4096, /*worklets=*/2));
  items.back()->input.ordinal.timestamp = 77;
  items.push_back(zc2::testing::LinearWork(3));

  // Works are taken from the list one by one. Work 1 is queued, work 2 fails for its two worklets,
  // and 3 - 1 = 2 works stay with the caller, the failed one in front and work 3 untried.
  EXPECT_EQ(c->queue_nb(&items), C2_CANNOT_DO);
  EXPECT_TRUE(env.logs.Contains(
      "Cannot handle more than one worklet as component does not support tunneling."));
  ASSERT_EQ(items.size(), 2u);
  const C2Work& rejected = *items.front();
  EXPECT_EQ(rejected.result, C2_CANNOT_DO);
  EXPECT_EQ(rejected.workletsProcessed, 0u);
  // The refused work's input ordinal is copied to its worklet, here shown by timestamp 77.
  EXPECT_EQ(rejected.worklets.front()->output.ordinal.timestamp, 77u);
  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_EQ(listener->Done_()[0].frameIndex, 1u);

  // A mapping failure of the first work queues nothing.
  env.device.FailRequest(OLRA_IOCX_MAP, ENOMEM);
  auto more = Works({4});
  EXPECT_EQ(c->queue_nb(&more), C2_CANNOT_DO);
  EXPECT_EQ(more.size(), 1u);
  EXPECT_TRUE(env.logs.Contains("Failed to map input buffer", android::base::ERROR));
}

// A work with more than one worklet is refused on the input looper: it goes
// back to the listener and never joins the works with the hardware.
TEST_F(ZC2ComponentTest, TunneledWorkOnTheLooperReturnsAtOnce) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  auto work = std::make_unique<C2Work>();
  work->input.ordinal.frameIndex = 6;
  work->input.ordinal.timestamp = 66;
  auto picture = zc2::testing::PictureBlock(32, 16);
  work->input.buffers.push_back(
      C2Buffer::CreateGraphicBuffer(picture->share(C2Rect(32, 16), C2Fence())));
  work->worklets.push_back(std::make_unique<C2Worklet>());
  work->worklets.push_back(std::make_unique<C2Worklet>());
  std::list<std::unique_ptr<C2Work>> items;
  items.push_back(std::move(work));
  ASSERT_EQ(c->queue_nb(&items), C2_OK);  // graphic input: no worklet check here

  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_EQ(listener->Done_()[0].frameIndex, 6u);
  EXPECT_EQ(listener->Done_()[0].result, C2_CANNOT_DO);
  // The run of spaces is part of the logged text and distinguishes this refusal on the looper from
  // the one logged by queue_nb().
  EXPECT_TRUE(env.logs.Contains(
      "Cannot handle more than one worklet as component does not               support tunneling.",
      android::base::ERROR));
  EXPECT_TRUE(c->seen.empty());  // never handed to the hardware
  std::unique_ptr<ZC2Component::ZC2Work> pending;
  EXPECT_FALSE(c->popUpPendingQueue(pending));
  EXPECT_EQ(c->stop(), C2_OK);  // nothing left in process
}

TEST_F(ZC2ComponentTest, FlushReturnsQueuedWorksAndDiscardsTheOneInProcess) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  c->SetMode(TestComponent::Mode::kHold);
  auto items = Works({1});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(c->WaitSeen(1));  // work 1 is with the hardware
  items = Works({2, 3});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);

  std::list<std::unique_ptr<C2Work>> flushed;
  // A flush returns the works that still wait in the input queue, in order. Work 1 has left it, so
  // it is not returned but marked, and comes back through the listener with the discard flag.
  EXPECT_EQ(c->flush_sm(C2Component::FLUSH_COMPONENT, &flushed), C2_OK);
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_EQ(flushed.front()->input.ordinal.frameIndex, 2u);
  EXPECT_EQ(flushed.back()->input.ordinal.frameIndex, 3u);

  c->SetMode(TestComponent::Mode::kPend);
  c->Unhold();
  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_EQ(listener->Done_()[0].flags & C2FrameData::FLAG_DISCARD_FRAME,
            C2FrameData::FLAG_DISCARD_FRAME);

  // A pending work stays out of a flush and is the one discarded when it ends.
  items = Works({4});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  // Works 1 and 4 make two: works 2 and 3 were flushed before they reached the codec.
  ASSERT_TRUE(c->WaitSeen(2));
  flushed.clear();
  EXPECT_EQ(c->flush_sm(C2Component::FLUSH_COMPONENT, &flushed), C2_OK);
  EXPECT_TRUE(flushed.empty());
  EXPECT_EQ(c->FinishPending(), 1);
  ASSERT_TRUE(listener->WaitDone(2));
  EXPECT_EQ(listener->Done_()[1].flags & C2FrameData::FLAG_DISCARD_FRAME,
            C2FrameData::FLAG_DISCARD_FRAME);
  // The mark belongs to the work in process at the flush; one queued later comes back without it.
  c->SetMode(TestComponent::Mode::kFinish);
  items = Works({5});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(3));
  EXPECT_EQ(listener->Done_()[2].flags & C2FrameData::FLAG_DISCARD_FRAME, 0u);
}

TEST_F(ZC2ComponentTest, QueueingBehindWaitingWorksPostsNoMessage) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  c->SetMode(TestComponent::Mode::kHold);
  auto items = Works({1});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);  // posts: the queue was empty
  ASSERT_TRUE(c->WaitSeen(1));
  items = Works({2});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);  // posts: work 1 left the queue
  items = Works({3});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);  // work 2 is waiting: no message
  c->SetMode(TestComponent::Mode::kFinish);
  ASSERT_TRUE(listener->WaitDone(3));
  // The second message may still wait on the input looper after the works
  // come back on the output looper: let it arrive before stopping.
  for (int i = 0; i < 200 && env.logs.Count("kWhatQueueInput received") < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(c->stop(), C2_OK);
  // Three works but two messages: handling the second one has to process both waiting works, or
  // work 3 would be left in the queue.
  EXPECT_EQ(env.logs.Count("kWhatQueueInput received"), 2u);
}

TEST_F(ZC2ComponentTest, CorruptedWorkPutsTheComponentInError) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  c->SetMode(TestComponent::Mode::kCorrupt);
  auto items = Works({1, 2});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_EQ(listener->Done_()[0].result, C2_CORRUPTED);
  // The error callback is separate from the returned work and may arrive later, so it gets its own
  // wait.
  ASSERT_TRUE(listener->waiter.WaitFor([&] { return !listener->errors.empty(); }));
  EXPECT_EQ(listener->errors[0], uint32_t(C2_CORRUPTED));
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kError);
  EXPECT_EQ(c->seen.size(), 1u);  // processing stops in the Error state

  items = Works({3});
  EXPECT_EQ(c->queue_nb(&items), C2_NOT_FOUND);
  EXPECT_EQ(c->stop(), C2_OK);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kError);
  EXPECT_EQ(c->start(), C2_BAD_STATE);
}

TEST_F(ZC2ComponentTest, StopWaitsForTheWorkInProcess) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  c->SetMode(TestComponent::Mode::kPend);
  auto items = Works({1});
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(c->WaitSeen(1));
  // With the work still pending, stop() gives up with C2_CANNOT_DO and the component stays
  // Running, so the caller can try again once the work has been finished.
  EXPECT_EQ(c->stop(), C2_CANNOT_DO);
  EXPECT_EQ(c->getStateIndex(), ZC2Component::kRunning);
  EXPECT_EQ(c->FinishPending(), 1);
  EXPECT_EQ(c->stop(), C2_OK);
}

TEST_F(ZC2ComponentTest, InitFailures) {
  {
    // While this object lives, the device cannot be opened; its scope ends before the second case,
    // which needs the device to refuse a request.
    platform::testing::TempRoot noDevice;
    auto c = std::make_shared<TestComponent>();
    EXPECT_EQ(c->init(), C2_NO_MEMORY);
    EXPECT_TRUE(env.logs.Contains("Unable to open kernel driver: -1"));
  }
  // init() asks the driver for secure mode when the component is secure; a refusal gives
  // C2_CANNOT_DO, as opposed to C2_NO_MEMORY for a missing device.
  env.device.FailRequest(OLRA_IOCX_CONFIG_SECURE, EPERM);
  auto refused = std::make_shared<TestComponent>(/*secure=*/true);
  EXPECT_EQ(refused->init(), C2_CANNOT_DO);
}

TEST_F(ZC2ComponentTest, SecureWorksNeedTheEncryptedBuffer) {
  auto c = Make(/*secure=*/true);
  EXPECT_TRUE(env.device.Secure());
  ASSERT_EQ(c->start(), C2_OK);
  auto items = Works({1});
  // The refused work stays in the list, so the same work is completed with an info buffer and
  // queued again below.
  EXPECT_EQ(c->queue_nb(&items), C2_CANNOT_DO);
  EXPECT_TRUE(env.logs.Contains("Require encrypted buffer to decode"));

  auto info = zc2::testing::LinearBlock(512);
  items.front()->input.infoBuffers.push_back(
      C2InfoBuffer::CreateLinearBuffer(0, info->share(0, 512, C2Fence())));
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(1));
  ASSERT_EQ(c->seen.size(), 1u);
  EXPECT_TRUE(c->seen[0].secondBuffer);
  EXPECT_FALSE(c->seen[0].cpuReadable);  // secure input is not mapped for the CPU
}

TEST_F(ZC2ComponentTest, GraphicInputAndConfigUpdates) {
  auto c = Make();
  ASSERT_EQ(c->start(), C2_OK);
  auto work = std::make_unique<C2Work>();
  work->input.ordinal.frameIndex = 9;
  auto picture = zc2::testing::PictureBlock(32, 16);
  work->input.buffers.push_back(
      C2Buffer::CreateGraphicBuffer(picture->share(C2Rect(32, 16), C2Fence())));
  // configUpdate owns its entries, so it gets a heap copy. The rate of 60 lies within the declared
  // range and is read back through the component's interface at the end.
  work->input.configUpdate.push_back(C2Param::Copy(C2OperatingRateTuning(60.f)));
  work->worklets.push_back(std::make_unique<C2Worklet>());
  std::list<std::unique_ptr<C2Work>> items;
  items.push_back(std::move(work));
  ASSERT_EQ(c->queue_nb(&items), C2_OK);
  ASSERT_TRUE(listener->WaitDone(1));
  EXPECT_NE(c->seen[0].iova, 0u);
  EXPECT_TRUE(env.logs.Contains("applied 1 configUpdates => OK (0)"));
  C2OperatingRateTuning rate;
  ASSERT_EQ(c->intf()->query_vb({&rate}, {}, C2_DONT_BLOCK, nullptr), C2_OK);
  EXPECT_EQ(rate.value, 60.f);
}

TEST_F(ZC2ComponentTest, OutputPoolId) {
  auto c = Make();
  EXPECT_EQ(c->getOutputPoolId(true), 1u);  // the decoder's default pool
  auto pools = C2PortBlockPoolsTuning::output::AllocUnique({0x20});
  std::vector<std::unique_ptr<C2SettingResult>> failures;
  ASSERT_EQ(c->intf()->config_vb({pools.get()}, C2_MAY_BLOCK, &failures), C2_OK);
  // A configured pool is returned even though the argument is false here.
  EXPECT_EQ(c->getOutputPoolId(false), 0x20u);

  auto empty = C2PortBlockPoolsTuning::output::AllocUnique({});
  ASSERT_EQ(c->intf()->config_vb({empty.get()}, C2_MAY_BLOCK, &failures), C2_OK);
  // With an empty list the argument decides: 1, the decoder's default, for true and 0 for false.
  EXPECT_EQ(c->getOutputPoolId(true), 1u);
  EXPECT_EQ(c->getOutputPoolId(false), 0u);
}

}  // namespace
