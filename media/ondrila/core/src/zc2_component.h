#pragma once

#include <stdint.h>
#include <stdio.h>

#include <list>
#include <memory>
#include <mutex>

#include <android-base/thread_annotations.h>

#include "media/ondrila/core/src/zc2_allocator.h"
#include "media/ondrila/core/src/zc2_buffer.h"
#include "media/ondrila/core/src/zc2_component_interface.h"
#include "media/ondrila/core/src/zc2_driver.h"
#include "platform/codec2/c2_component.h"
#include "platform/media_looper/a_looper.h"

class InputMsgHandler;
class OutputMsgHandler;

// Base of the hardware video codec components. Owns the codec device, the
// state machine (Stopped 0, Running 1, Tripped 2, Error 3, Released 4) and
// three work queues: input (accepted, not yet given to the hardware),
// pending (with the hardware) and output (finished, waiting for the
// listener).
//
// Threads: framework threads call the C2Component operations, serialised by
// the API mutex; the input looper "Codec2.0 Looper" runs processQueue() and
// so the derived processWork(); the output looper "Output Looper" runs
// generateCb() and the listener's onWorkDone_nb (with the output-queue mutex
// held: a listener must not call back into the output path). Derived
// components finish pending works from their own threads through
// popUpPendingQueue() and addOutputQueueAndPost().
// Lock order: API, then input queue, then output queue; state and pending
// mutexes are leaves.
//
// Must be owned by a shared pointer before init().
class ZC2Component : public C2Component, public std::enable_shared_from_this<ZC2Component> {
 public:
  // One queued work with its device-mapped input buffers.
  struct ZC2Work {
    std::unique_ptr<C2Work> work;
    std::shared_ptr<ZC2Buffer> buffer;
    std::shared_ptr<ZC2Buffer> secondBuffer;  // encrypted input of a secure component
  };

  class WorkQueue {
   public:
    std::unique_ptr<ZC2Work> pop_front() {
      std::unique_ptr<ZC2Work> w = std::move(mList.front());
      mList.pop_front();
      return w;
    }
    void push_back(std::unique_ptr<ZC2Work> work) { mList.push_back(std::move(work)); }
    bool empty() const { return mList.empty(); }
    size_t size() const { return mList.size(); }
    void clear() { mList.clear(); }

   private:
    std::list<std::unique_ptr<ZC2Work>> mList;
  };

  enum StateIndex : int32_t {
    kStopped = 0,
    kRunning = 1,
    kTripped = 2,
    kError = 3,
    kReleased = 4,
  };
  enum : uint32_t {
    kWhatQueueInput = 0,
    kWhatOutput = 0,
  };
  static constexpr uint64_t kInputSyncFlags = 6;

  class State;

  ZC2Component(uint32_t id, const std::shared_ptr<ZC2ComponentInterface>& intf, bool secure);

  c2_status_t setListener_vb(const std::shared_ptr<Listener>& listener,
                             c2_blocking_t mayBlock) override;
  c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>* const items) override;
  c2_status_t announce_nb(const std::vector<C2WorkOutline>& items) override;
  c2_status_t flush_sm(flush_mode_t mode,
                       std::list<std::unique_ptr<C2Work>>* const flushedWork) override;
  c2_status_t drain_nb(drain_mode_t mode) override;
  c2_status_t start() override;
  c2_status_t stop() override;
  c2_status_t reset() override;
  c2_status_t release() override;
  std::shared_ptr<C2ComponentInterface> intf() override;
  ~ZC2Component() override;

  // Hooks for derived components.
  virtual c2_status_t extraStatusHookA() { return C2_OK; }
  virtual void extraVoidHookA() {}
  virtual void extraVoidHookB() {}
  // Called last by init(); its result is init's.
  virtual c2_status_t initialize() { return C2_OK; }
  // Hands one work to the hardware. Setting workletsProcessed finishes it
  // at once; otherwise it waits in the pending queue.
  virtual void processWork(std::unique_ptr<ZC2Work>& work) = 0;
  // Called on the output looper before a work goes to the listener.
  virtual void prepareWorkDone(std::unique_ptr<ZC2Work>& /*work*/) {}
  virtual c2_status_t extraStatusHookB() { return C2_OK; }

  c2_status_t init();
  uint64_t getOutputPoolId(bool graphic);
  bool popUpPendingQueue(std::unique_ptr<ZC2Work>& out);
  void pushBackPendingQueue(std::unique_ptr<ZC2Work>& work);
  // Queues a finished work for the listener and ends its processing.
  void addOutputQueueAndPost(std::unique_ptr<ZC2Work>& work);
  void notify_error(c2_status_t status);
  c2_status_t stopProcessQueue();
  void processQueue();
  void generateCb();

  int32_t getStateIndex();

 protected:
  // Moves to `index` (one place for every state change).
  void setStateIndex(int32_t index);
  // Wait between polls of stopProcessQueue (1 ms on a device).
  void setStopPollIntervalUs(uint32_t us) { mStopPollUs = us; }

  ZC2Driver mDriver;
  std::shared_ptr<ZC2Allocator> mAllocator;
  std::shared_ptr<ZC2Allocator> mSecondAllocator;
  const bool mSecure;
  FILE* mInputDump = nullptr;
  FILE* mOutputDump = nullptr;
  FILE* mInputMd5 = nullptr;
  FILE* mOutputMd5 = nullptr;

 private:
  friend class StoppedState;
  friend class RunningState;
  friend class TrippedState;
  friend class ErrorState;
  friend class ReleasedState;

  std::shared_ptr<State> currentState();
  std::shared_ptr<Listener> listener();
  void setListener(const std::shared_ptr<Listener>& listener);
  c2_status_t startLoopers();
  // Stops processing and the loopers; `newState` < 0 keeps the state.
  c2_status_t halt(int32_t newState);
  void addOutputQueueAndPostLocked(std::unique_ptr<ZC2Work>& work) REQUIRES(mInputQueueMutex);
  void postInputMessage();
  c2_status_t queueLocked(std::list<std::unique_ptr<C2Work>>* items, bool* appended)
      REQUIRES(mInputQueueMutex);
  void flushQueues(std::list<std::unique_ptr<C2Work>>* flushed, bool markDiscard);

  std::mutex mListenerMutex;
  std::shared_ptr<Listener> mListener GUARDED_BY(mListenerMutex);
  std::mutex mApiMutex;
  std::mutex mStateMutex;
  std::mutex mInputQueueMutex;
  std::mutex mOutputQueueMutex;
  std::mutex mPendingQueueMutex;
  const uint32_t mId;
  std::shared_ptr<ZC2ComponentInterface> mIntf;
  std::shared_ptr<android::ALooper> mInputLooper;
  std::shared_ptr<InputMsgHandler> mInputHandler;
  std::shared_ptr<android::ALooper> mOutputLooper;
  std::shared_ptr<OutputMsgHandler> mOutputHandler;
  bool mHandlersRegistered = false;
  std::unique_ptr<WorkQueue> mInputQueue GUARDED_BY(mInputQueueMutex);
  std::unique_ptr<WorkQueue> mOutputQueue GUARDED_BY(mOutputQueueMutex);
  std::unique_ptr<WorkQueue> mPendingQueue GUARDED_BY(mPendingQueueMutex);
  std::shared_ptr<State> mStates[5];
  int32_t mStateIndex GUARDED_BY(mStateMutex) = kReleased;
  bool mProcessing GUARDED_BY(mInputQueueMutex) = false;
  bool mDiscardOnFlush GUARDED_BY(mInputQueueMutex) = false;
  uint32_t mStopPollUs = 1000;
};

// A list holding one work.
std::list<std::unique_ptr<C2Work>> vec(std::unique_ptr<C2Work>&& work);

class InputMsgHandler : public android::AHandler {
 public:
  explicit InputMsgHandler(std::weak_ptr<ZC2Component> component)
      : mComponent(std::move(component)) {}

 protected:
  void onMessageReceived(const std::shared_ptr<android::AMessage>& msg) override;

 private:
  std::weak_ptr<ZC2Component> mComponent;
};

class OutputMsgHandler : public android::AHandler {
 public:
  explicit OutputMsgHandler(std::weak_ptr<ZC2Component> component)
      : mComponent(std::move(component)) {}

 protected:
  void onMessageReceived(const std::shared_ptr<android::AMessage>& msg) override;

 private:
  std::weak_ptr<ZC2Component> mComponent;
};
