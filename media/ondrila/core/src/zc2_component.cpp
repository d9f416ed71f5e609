// Runs a Codec2 component as a state machine around two message loopers. A public call takes the
// API mutex and goes to the current state object, which refuses it or calls back into the
// component. While Running, queue_nb() maps each work's buffers for the device, puts the work in
// the input queue and wakes the input looper, where processQueue() hands works to processWork().
// Finished works move to the output queue, from which generateCb() on the output looper gives them
// to the listener; unfinished ones wait in the pending queue. Each queue has its own mutex, and
// the input queue's also guards mProcessing and mDiscardOnFlush. init() must succeed before
// start().
#define LOG_TAG "ZC2_Comp"

#include "media/ondrila/core/src/zc2_component.h"

#include <unistd.h>

#include "platform/codec2/c2_config.h"
#include "platform/zc2_utils/zc2_log.h"

namespace {

constexpr int32_t kLooperPriority = -10;
// Bounds the wait in stopProcessQueue(): at most 1000 sleeps of mStopPollUs microseconds each,
// after which stopping fails.
constexpr int kStopPolls = 1000;
// Clears bits 20 to 24 of a parameter index, so two indices that differ only in those bits compare
// equal in getOutputPoolId().
constexpr uint32_t kStreamIdMask = 0xFE0FFFFF;

const char* StateName(int32_t index) {
  switch (index) {
    case ZC2Component::kStopped: return "Stopped";
    case ZC2Component::kRunning: return "Running";
    case ZC2Component::kTripped: return "Tripped";
    case ZC2Component::kError: return "Error";
    case ZC2Component::kReleased: return "Released";
  }
  return "Unknown";
}

// The first linear block of a buffer list, or null.
const C2ConstLinearBlock* FirstLinear(const C2BufferData& data) {
  if (data.type() != C2BufferData::LINEAR || data.linearBlocks().empty()) return nullptr;
  return &data.linearBlocks().front();
}

const C2ConstGraphicBlock* FirstGraphic(const C2BufferData& data) {
  if (data.type() != C2BufferData::GRAPHIC || data.graphicBlocks().empty()) return nullptr;
  return &data.graphicBlocks().front();
}

// Marks a work that cannot be processed because it has more than one worklet.
void RejectTunneledWork(C2Work* work) {
  work->result = C2_CANNOT_DO;
  work->workletsProcessed = 0;
  // A work is rejected for having any number of worklets other than one, so the list can be empty
  // here and front() needs this guard.
  if (!work->worklets.empty()) {
    work->worklets.front()->output.buffers.clear();
    // The output takes the input's ordinal so that the client can match the returned work to the
    // one it queued.
    work->worklets.front()->output.ordinal = work->input.ordinal;
  }
}

}  // namespace

// Builds the list with push_back because a braced initializer list would copy its elements, which
// a unique_ptr does not allow.
std::list<std::unique_ptr<C2Work>> vec(std::unique_ptr<C2Work>&& work) {
  std::list<std::unique_ptr<C2Work>> items;
  items.push_back(std::move(work));
  return items;
}

// ---- states ----

// The base answers every operation with "bad state".
class ZC2Component::State {
 public:
  explicit State(std::weak_ptr<ZC2Component> component) : mComponent(std::move(component)) {}
  virtual ~State() = default;

  virtual c2_status_t setListener_vb(const std::shared_ptr<Listener>&, c2_blocking_t) {
    return bad("setListener_vb");
  }
  virtual c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>*) { return bad("queue_nb"); }
  virtual c2_status_t announce_nb(const std::vector<C2WorkOutline>&) { return bad("announce_nb"); }
  virtual c2_status_t flush_sm(flush_mode_t, std::list<std::unique_ptr<C2Work>>*) {
    return bad("flush_sm");
  }
  virtual c2_status_t drain_nb(drain_mode_t) { return bad("drain_nb"); }
  virtual c2_status_t start() { return bad("start"); }
  virtual c2_status_t stop() { return bad("stop"); }
  virtual c2_status_t reset() { return bad("reset"); }
  virtual c2_status_t release() { return bad("release"); }

 protected:
  static c2_status_t bad(const char* operation) {
    ZC2_LOGW_AS(operation, "Component is in bad state");
    return C2_BAD_STATE;
  }
  // Gives a strong reference for the length of one operation, or null once the component is gone,
  // so callers test it before use.
  std::shared_ptr<ZC2Component> component() { return mComponent.lock(); }

 private:
  // Weak because the component owns its states through mStates; a strong pointer back would form a
  // cycle and neither side would ever be freed.
  std::weak_ptr<ZC2Component> mComponent;
};

// start() leads to Running and release() to Released. Works cannot be queued or flushed here,
// since the base's "bad state" answer still applies to those calls. release() only changes the
// index, without going through halt().
class StoppedState : public ZC2Component::State {
 public:
  using State::State;
  c2_status_t setListener_vb(const std::shared_ptr<C2Component::Listener>& listener,
                             c2_blocking_t) override {
    // Null is refused only in this state; Running, Tripped and Error accept it, which lets a
    // client detach its listener there.
    if (!listener) {
      ZC2_LOGW("Listener can only be set to non-null value in stopped state");
      return C2_BAD_VALUE;
    }
    if (auto c = component()) c->setListener(listener);
    return C2_OK;
  }
  c2_status_t start() override {
    auto c = component();
    return c ? c->startLoopers() : C2_BAD_STATE;
  }
  c2_status_t stop() override { return C2_DUPLICATE; }
  c2_status_t reset() override { return C2_OK; }
  c2_status_t release() override {
    if (auto c = component()) c->setStateIndex(ZC2Component::kReleased);
    return C2_OK;
  }
};

// The state in which works are accepted. Leaving it by stop(), reset() or release() goes through
// the component's halt(), so the state changes only after the work in hand is finished and both
// loopers are stopped.
class RunningState : public ZC2Component::State {
 public:
  using State::State;
  c2_status_t setListener_vb(const std::shared_ptr<C2Component::Listener>& listener,
                             c2_blocking_t) override {
    if (auto c = component()) c->setListener(listener);
    return C2_OK;
  }
  c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>* items) override;
  c2_status_t announce_nb(const std::vector<C2WorkOutline>&) override { return C2_NOT_FOUND; }
  c2_status_t flush_sm(C2Component::flush_mode_t,
                       std::list<std::unique_ptr<C2Work>>* flushed) override {
    // A work already taken off the input queue cannot be handed back, so it is marked for discard
    // and still reaches the listener later, flagged.
    if (auto c = component()) c->flushQueues(flushed, /*markDiscard=*/true);
    return C2_OK;
  }
  c2_status_t drain_nb(C2Component::drain_mode_t) override { return C2_NOT_FOUND; }
  c2_status_t start() override { return C2_DUPLICATE; }
  c2_status_t stop() override { return halt(ZC2Component::kStopped); }
  c2_status_t reset() override { return halt(ZC2Component::kStopped); }
  c2_status_t release() override { return halt(ZC2Component::kReleased); }

 private:
  c2_status_t halt(int32_t next) {
    auto c = component();
    return c ? c->halt(next) : C2_BAD_STATE;
  }
};

// Queues the works and wakes the input looper only when the queue goes from empty to non-empty.
// One message is enough because processQueue() keeps popping until the queue is empty: three works
// put in an empty queue post one message, and two more added before it drains post none.
c2_status_t RunningState::queue_nb(std::list<std::unique_ptr<C2Work>>* items) {
  ZC2_LOGD("Inside RunningState::%s", "queue_nb");
  if (items == nullptr || items->empty()) {
    ZC2_LOGW("queue_nb called with no work");
    return C2_CORRUPTED;
  }
  auto c = component();
  if (!c) return C2_BAD_STATE;
  bool wasEmpty = false;
  bool appended = false;
  c2_status_t status;
  {
    // The emptiness test and the append share one lock. Otherwise the looper could drain the queue
    // between them, and the new works would sit there with no message posted.
    std::lock_guard<std::mutex> lock(c->mInputQueueMutex);
    wasEmpty = c->mInputQueue->empty();
    status = c->queueLocked(items, &appended);
  }
  // Works queued before a failure must still be processed.
  if (wasEmpty && appended) c->postInputMessage();
  return status;
}

// Queueing, flushing and draining are refused with C2_NOT_FOUND. start() goes back to Running by
// changing the index alone, without startLoopers(), whereas stop() runs the full halt().
class TrippedState : public ZC2Component::State {
 public:
  using State::State;
  c2_status_t setListener_vb(const std::shared_ptr<C2Component::Listener>& listener,
                             c2_blocking_t) override {
    if (auto c = component()) c->setListener(listener);
    return C2_OK;
  }
  c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>*) override { return C2_NOT_FOUND; }
  c2_status_t announce_nb(const std::vector<C2WorkOutline>&) override { return C2_NOT_FOUND; }
  c2_status_t flush_sm(C2Component::flush_mode_t, std::list<std::unique_ptr<C2Work>>*) override {
    return C2_NOT_FOUND;
  }
  c2_status_t drain_nb(C2Component::drain_mode_t) override { return C2_NOT_FOUND; }
  c2_status_t start() override {
    if (auto c = component()) c->setStateIndex(ZC2Component::kRunning);
    return C2_OK;
  }
  c2_status_t stop() override {
    auto c = component();
    return c ? c->halt(ZC2Component::kStopped) : C2_BAD_STATE;
  }
};

// Entered from processQueue() or notify_error(). Flushing still returns the queued works, but
// without marking the one in hand for discard. start() is not overridden and so is refused; of the
// operations here, only release() changes the state.
class ErrorState : public ZC2Component::State {
 public:
  using State::State;
  c2_status_t setListener_vb(const std::shared_ptr<C2Component::Listener>& listener,
                             c2_blocking_t) override {
    if (auto c = component()) c->setListener(listener);
    return C2_OK;
  }
  c2_status_t queue_nb(std::list<std::unique_ptr<C2Work>>*) override { return C2_NOT_FOUND; }
  c2_status_t announce_nb(const std::vector<C2WorkOutline>&) override { return C2_NOT_FOUND; }
  c2_status_t flush_sm(C2Component::flush_mode_t,
                       std::list<std::unique_ptr<C2Work>>* flushed) override {
    if (auto c = component()) c->flushQueues(flushed, /*markDiscard=*/false);
    return C2_OK;
  }
  c2_status_t drain_nb(C2Component::drain_mode_t) override { return C2_NOT_FOUND; }
  // Stop and reset leave the component in the Error state.
  c2_status_t stop() override { return halt(-1); }
  c2_status_t reset() override { return halt(-1); }
  c2_status_t release() override { return halt(ZC2Component::kReleased); }

 private:
  // A next value of -1 makes the component's halt() stop the loopers but skip the state change.
  c2_status_t halt(int32_t next) {
    auto c = component();
    return c ? c->halt(next) : C2_BAD_STATE;
  }
};

// The end state: a second release() is reported as a duplicate and every other dispatched
// operation gets the base's "bad state".
class ReleasedState : public ZC2Component::State {
 public:
  using State::State;
  c2_status_t release() override { return C2_DUPLICATE; }
};

// ---- handlers ----

void InputMsgHandler::onMessageReceived(const std::shared_ptr<android::AMessage>& msg) {
  // The strong reference keeps the component alive until processQueue() returns, even if the
  // client drops its last reference meanwhile.
  std::shared_ptr<ZC2Component> component = mComponent.lock();
  if (!component) {
    ZC2_LOGW_AS("InputMsgHandler", "Component is destroyed so cannot lock()");
    return;
  }
  if (msg->what() == ZC2Component::kWhatQueueInput) {
    ZC2_LOGD("kWhatQueueInput received");
    component->processQueue();
  } else {
    ZC2_LOGW("Unknown message received");
  }
}

void OutputMsgHandler::onMessageReceived(const std::shared_ptr<android::AMessage>& msg) {
  // As in the input handler, this reference holds the component for the whole of generateCb().
  std::shared_ptr<ZC2Component> component = mComponent.lock();
  if (!component) {
    ZC2_LOGW_AS("OutputMsgHandler", "Component is destroyed so cannot lock()");
    return;
  }
  if (msg->what() == ZC2Component::kWhatOutput) {
    ZC2_LOGD("kWhatOutput received");
    component->generateCb();
  } else {
    ZC2_LOGW("Unknown message received");
  }
}

// ---- component ----

ZC2Component::ZC2Component(uint32_t id, const std::shared_ptr<ZC2ComponentInterface>& intf,
                           bool secure)
    : mSecure(secure), mId(id), mIntf(intf) {
  // Until init() the component answers as Released; that state needs no
  // reference to the component.
  mStates[kReleased] = std::make_shared<ReleasedState>(std::weak_ptr<ZC2Component>());
  readLogLevel();
  // Each bit of gLogBuffers opens one file, so 0x6 gives the output dump and the input MD5 list. A
  // file that is not opened stays null, which the destructor allows for.
  if (gLogBuffers & 0x2) mOutputDump = createFile("output", mId, "yuv", "wb");
  if (gLogBuffers & 0x4) mInputMd5 = createFile("md5in", mId, "txt", "w");
  if (gLogBuffers & 0x8) mOutputMd5 = createFile("md5out", mId, "txt", "w");
}

ZC2Component::~ZC2Component() {
  for (FILE** file : {&mInputDump, &mOutputDump, &mInputMd5, &mOutputMd5}) {
    if (*file != nullptr) fclose(*file);
    *file = nullptr;
  }
  // False once halt() has already unregistered the handlers and stopped the loopers, so that is
  // not done a second time.
  if (mHandlersRegistered) {
    mInputLooper->unregisterHandler(mInputHandler->id());
    mInputLooper->stop();
    mOutputLooper->unregisterHandler(mOutputHandler->id());
    mOutputLooper->stop();
  }
  mInputLooper.reset();
  mOutputLooper.reset();
  mInputHandler.reset();
  mOutputHandler.reset();
  for (auto& state : mStates) state.reset();
  {
    std::lock_guard<std::mutex> lock(mInputQueueMutex);
    mInputQueue.reset();
  }
  {
    std::lock_guard<std::mutex> lock(mOutputQueueMutex);
    mOutputQueue.reset();
  }
  {
    std::lock_guard<std::mutex> lock(mPendingQueueMutex);
    mPendingQueue.reset();
  }
}

int32_t ZC2Component::getStateIndex() {
  std::lock_guard<std::mutex> lock(mStateMutex);
  return mStateIndex;
}

void ZC2Component::setStateIndex(int32_t index) {
  std::lock_guard<std::mutex> lock(mStateMutex);
  // Keeps mStateIndex within mStates, which currentState() indexes without a check of its own. A
  // refused value leaves the state as it was.
  if (index < kStopped || index > kReleased) {
    ZC2_LOGE("Refusing unknown state %d", index);
    return;
  }
  ZC2_LOGD("Transitioning to state %d", index);
  if (index != mStateIndex) {
    ZC2_LOGD("%s -> %s", StateName(mStateIndex), StateName(index));
  }
  mStateIndex = index;
}

// The index has its own mutex, apart from the API mutex, because processQueue() and notify_error()
// also read or change the state without holding the latter.
std::shared_ptr<ZC2Component::State> ZC2Component::currentState() {
  return mStates[getStateIndex()];
}

// Returns a copy so that the mutex is released before the caller invokes the listener; a callback
// may then set another listener without deadlocking on mListenerMutex.
std::shared_ptr<C2Component::Listener> ZC2Component::listener() {
  std::lock_guard<std::mutex> lock(mListenerMutex);
  return mListener;
}

void ZC2Component::setListener(const std::shared_ptr<Listener>& listener) {
  std::lock_guard<std::mutex> lock(mListenerMutex);
  mListener = listener;
}

// Each dispatched operation runs on the current state under the API mutex.
// Before init() there are no state objects: every operation is refused.
#define ZC2_DISPATCH(op, ...)                                   \
  ZC2_LOGD("Inside ZC2Component::%s", #op);                     \
  std::lock_guard<std::mutex> lock(mApiMutex);                  \
  std::shared_ptr<State> state = currentState();                \
  if (!state) {                                                 \
    ZC2_LOGW_AS(#op, "Component is in bad state");              \
    return C2_BAD_STATE;                                        \
  }                                                             \
  return state->op(__VA_ARGS__)

// The API mutex stays held until the state's method returns, so a stop() that waits for the work
// in hand holds up the other dispatched calls. processQueue() and generateCb() do not take this
// mutex themselves, which lets that work finish meanwhile.
c2_status_t ZC2Component::setListener_vb(const std::shared_ptr<Listener>& listener,
                                         c2_blocking_t mayBlock) {
  ZC2_DISPATCH(setListener_vb, listener, mayBlock);
}
c2_status_t ZC2Component::queue_nb(std::list<std::unique_ptr<C2Work>>* const items) {
  ZC2_DISPATCH(queue_nb, items);
}
c2_status_t ZC2Component::announce_nb(const std::vector<C2WorkOutline>& items) {
  ZC2_DISPATCH(announce_nb, items);
}
c2_status_t ZC2Component::flush_sm(flush_mode_t mode,
                                   std::list<std::unique_ptr<C2Work>>* const flushedWork) {
  ZC2_DISPATCH(flush_sm, mode, flushedWork);
}
c2_status_t ZC2Component::drain_nb(drain_mode_t mode) { ZC2_DISPATCH(drain_nb, mode); }
c2_status_t ZC2Component::start() { ZC2_DISPATCH(start); }
c2_status_t ZC2Component::stop() { ZC2_DISPATCH(stop); }
c2_status_t ZC2Component::reset() { ZC2_DISPATCH(reset); }
c2_status_t ZC2Component::release() { ZC2_DISPATCH(release); }

#undef ZC2_DISPATCH

// Not dispatched: it takes no API mutex and answers the same in every state, even before init().
std::shared_ptr<C2ComponentInterface> ZC2Component::intf() {
  ZC2_LOGD("Inside ZC2Component::%s", "intf");
  return mIntf;
}

c2_status_t ZC2Component::init() {
  ZC2_LOGD("Inside ZC2Component::%s", "init");
  if (mDriver.getFd() < 0) {
    ZC2_LOGE("Unable to open kernel driver: %d", mDriver.getFd());
    return C2_NO_MEMORY;
  }
  // Expired unless a shared pointer already owns the component, so init() cannot be called from
  // the constructor. The states and handlers created below keep this weak reference.
  std::weak_ptr<ZC2Component> self = weak_from_this();
  if (self.expired()) {
    ZC2_LOGE("Component must be owned by a shared pointer");
    return C2_BAD_STATE;
  }
  mStates[kStopped] = std::make_shared<StoppedState>(self);
  mStates[kRunning] = std::make_shared<RunningState>(self);
  mStates[kTripped] = std::make_shared<TrippedState>(self);
  mStates[kError] = std::make_shared<ErrorState>(self);
  mStates[kReleased] = std::make_shared<ReleasedState>(self);
  setStateIndex(kStopped);

  {
    std::lock_guard<std::mutex> lock(mInputQueueMutex);
    mInputQueue = std::make_unique<WorkQueue>();
  }
  {
    std::lock_guard<std::mutex> lock(mOutputQueueMutex);
    mOutputQueue = std::make_unique<WorkQueue>();
  }
  {
    std::lock_guard<std::mutex> lock(mPendingQueueMutex);
    mPendingQueue = std::make_unique<WorkQueue>();
  }

  mInputLooper = std::make_shared<android::ALooper>();
  mInputLooper->setName("Codec2.0 Looper");
  mInputHandler = std::make_shared<InputMsgHandler>(self);
  mOutputLooper = std::make_shared<android::ALooper>();
  mOutputLooper->setName("Output Looper");
  mOutputHandler = std::make_shared<OutputMsgHandler>(self);

  // A component that is not secure skips this call; for a secure one, any nonzero result fails
  // init() before a block pool is requested.
  if (mSecure && mDriver.configureSecure() != 0) return C2_CANNOT_DO;

  std::shared_ptr<C2BlockPool> pool;
  c2_status_t err = GetCodec2BlockPool(C2BlockPool::BASIC_LINEAR, shared_from_this(), &pool);
  if (err != C2_OK || !pool) {
    ZC2_LOGE("Failed to create block pool from id: %ld, err: %d", 0L, err);
  } else {
    mAllocator = std::make_shared<ZC2LinearAllocator>(pool, C2BlockPool::BASIC_LINEAR,
                                                      mDriver.getFd());
  }
  // Reached with a null allocator when no pool was obtained; initialize() therefore runs only once
  // mAllocator exists.
  if (!mAllocator) {
    ZC2_LOGE("Failed to create allocator");
    return C2_NO_MEMORY;
  }
  // The last step, so initialize() finds the states, queues, loopers and allocator in place, and
  // its status becomes the result of init().
  return initialize();
}

// Starts both loopers on threads of their own and attaches their handlers. Running is set last, so
// queue_nb() is not accepted until posted messages have a handler to go to.
c2_status_t ZC2Component::startLoopers() {
  if (mInputLooper->start(false, false, kLooperPriority) != android::OK) {
    ZC2_LOGE("Failed to start looper");
    return C2_NO_MEMORY;
  }
  mInputLooper->registerHandler(mInputHandler);
  mHandlersRegistered = true;
  if (mOutputLooper->start(false, false, kLooperPriority) != android::OK) {
    ZC2_LOGE("Failed to start Out looper");
    return C2_NO_MEMORY;
  }
  mOutputLooper->registerHandler(mOutputHandler);
  setStateIndex(kRunning);
  return C2_OK;
}

// Stops processing first, while the loopers still run, because the work in hand may need them to
// finish. If that times out, the loopers and the state are left untouched and the error is
// returned. A negative newState keeps the current state.
c2_status_t ZC2Component::halt(int32_t newState) {
  c2_status_t status = stopProcessQueue();
  if (status != C2_OK) return status;
  mInputLooper->unregisterHandler(mInputHandler->id());
  mInputLooper->stop();
  mOutputLooper->unregisterHandler(mOutputHandler->id());
  mOutputLooper->stop();
  mHandlersRegistered = false;
  if (newState >= 0) setStateIndex(newState);
  return C2_OK;
}

// Empties the input queue so that no further work is started, then waits for mProcessing to drop.
// That flag also stays set for a work parked in the pending queue, until a work goes through
// addOutputQueueAndPostLocked().
c2_status_t ZC2Component::stopProcessQueue() {
  {
    std::lock_guard<std::mutex> lock(mInputQueueMutex);
    mInputQueue->clear();
  }
  for (int i = 0; i < kStopPolls; ++i) {
    {
      std::lock_guard<std::mutex> lock(mInputQueueMutex);
      if (!mProcessing) return C2_OK;
    }
    // Sleeps with the mutex released, since clearing mProcessing needs the same mutex.
    usleep(mStopPollUs);
  }
  return C2_CANNOT_DO;
}

void ZC2Component::postInputMessage() {
  std::make_shared<android::AMessage>(kWhatQueueInput, mInputHandler)->post();
}

// Moves works from `items` to the input queue; the caller holds mInputQueueMutex. A work leaves
// `items` only after it is queued, so on failure the failing work and those behind it stay with
// the caller. With three works of which the second cannot be mapped, the first is queued, two
// remain, and *appended is true, so the caller still posts a message.
c2_status_t ZC2Component::queueLocked(std::list<std::unique_ptr<C2Work>>* items, bool* appended) {
  const int fd = mDriver.getFd();
  while (!items->empty()) {
    std::unique_ptr<C2Work>& work = items->front();
    if (!work) {
      ZC2_LOGW("queue_nb called with no work");
      return C2_CORRUPTED;
    }
    const C2FrameData& input = work->input;
    const C2ConstLinearBlock* linear =
        !input.buffers.empty() && input.buffers[0] ? FirstLinear(input.buffers[0]->data())
                                                   : nullptr;
    // Looked up only for a secure component; otherwise info buffers are ignored here.
    const C2ConstLinearBlock* info =
        mSecure && !input.infoBuffers.empty() ? FirstLinear(input.infoBuffers[0].data()) : nullptr;
    const C2ConstGraphicBlock* graphic =
        !input.buffers.empty() && input.buffers[0] ? FirstGraphic(input.buffers[0]->data())
                                                   : nullptr;
    std::shared_ptr<ZC2Buffer> buffer;
    std::shared_ptr<ZC2Buffer> second;
    if (linear != nullptr || info != nullptr) {
      if (work->worklets.size() != 1) {
        ZC2_LOGE("Cannot handle more than one worklet as component does not support tunneling.");
        RejectTunneledWork(work.get());
        return C2_CANNOT_DO;
      }
      // Reached when a secure work has a linear info buffer but no linear main buffer.
      if (linear == nullptr) {
        ZC2_LOGE("Failed to map input buffer");
        return C2_CANNOT_DO;
      }
      auto in = std::make_shared<ZC2ConstLinearBuffer>(
          fd, std::make_shared<C2ConstLinearBlock>(*linear), mSecure);
      // The first iova() call does the mapping, so a failure shows up here, before the work is
      // queued, and not on the looper thread.
      if (in->iova() == 0) {
        ZC2_LOGE("Failed to map input buffer");
        return C2_CANNOT_DO;
      }
      mDriver.doCpuSync(in->getFd(), in->offset(), static_cast<uint32_t>(in->capacity()),
                        kInputSyncFlags);
      buffer = in;
      if (mSecure) {
        if (info == nullptr) {
          ZC2_LOGE("Require encrypted buffer to decode");
          return C2_CANNOT_DO;
        }
        second = std::make_shared<ZC2ConstLinearBuffer>(
            fd, std::make_shared<C2ConstLinearBlock>(*info), mSecure);
      }
    } else if (graphic != nullptr) {
      auto in = std::make_shared<ZC2ConstGraphicBuffer>(
          fd, std::make_shared<C2ConstGraphicBlock>(*graphic));
      if (in->iova() == 0) {
        ZC2_LOGE("Failed to map input graphic buffer");
        return C2_CANNOT_DO;
      }
      buffer = in;
    }
    // A work with neither a linear nor a graphic block gets here with null buffers and is queued
    // all the same, so later steps must accept a null `buffer`.
    auto queued = std::make_unique<ZC2Work>();
    queued->work = std::move(work);
    queued->buffer = std::move(buffer);
    queued->secondBuffer = std::move(second);
    mInputQueue->push_back(std::move(queued));
    items->pop_front();
    *appended = true;
  }
  return C2_OK;
}

// Hands back the works of the input and output queues, input first. With a null `flushed` they are
// destroyed instead. The two mutexes are taken one after the other, never nested. Works in the
// pending queue are not returned.
void ZC2Component::flushQueues(std::list<std::unique_ptr<C2Work>>* flushed, bool markDiscard) {
  {
    std::lock_guard<std::mutex> lock(mInputQueueMutex);
    while (!mInputQueue->empty()) {
      std::unique_ptr<ZC2Work> w = mInputQueue->pop_front();
      if (flushed != nullptr) flushed->push_back(std::move(w->work));
    }
    // Set only if a work is in hand; otherwise the flag would linger and discard the first work
    // queued after the flush.
    if (markDiscard && mProcessing) mDiscardOnFlush = true;
  }
  std::lock_guard<std::mutex> lock(mOutputQueueMutex);
  while (!mOutputQueue->empty()) {
    std::unique_ptr<ZC2Work> w = mOutputQueue->pop_front();
    if (flushed != nullptr) flushed->push_back(std::move(w->work));
  }
}

// Runs on the input looper and processes works until the queue is empty or the component is no
// longer Running. In the latter case the remaining works stay queued.
void ZC2Component::processQueue() {
  {
    std::lock_guard<std::mutex> lock(mInputQueueMutex);
    if (mInputQueue->empty()) {
      ZC2_LOGD("Nothing to process. Work queue is empty");
      return;
    }
  }
  int32_t state = getStateIndex();
  if (state != kRunning) {
    ZC2_LOGW("Cannot process input queue while in state %d", state);
    return;
  }
  while (true) {
    std::unique_ptr<ZC2Work> work;
    {
      std::lock_guard<std::mutex> lock(mInputQueueMutex);
      if (mInputQueue->empty()) return;
      work = mInputQueue->pop_front();
      // Set in the same locked section as the pop, so stopProcessQueue() cannot see an empty queue
      // and an idle component while a work is in hand.
      mProcessing = true;
    }

    // Settings that travel with a work are applied before it is processed, so they hold from this
    // work on. The raw pointers stay owned by the work, null entries are skipped, and a failed
    // update is only logged.
    std::vector<C2Param*> updates;
    for (const auto& param : work->work->input.configUpdate) {
      if (param) updates.push_back(param.get());
    }
    if (!updates.empty()) {
      std::vector<std::unique_ptr<C2SettingResult>> failures;
      c2_status_t err = mIntf->config_vb(updates, C2_MAY_BLOCK, &failures);
      ZC2_LOGD("applied %zu configUpdates => %s (%d)", updates.size(), asString(err), err);
    }

    bool rejected = false;
    // Checked again because queueLocked() tests the worklet count only for works with a linear
    // block; graphic and bufferless works arrive here unchecked.
    if (work->work->worklets.size() == 1) {
      processWork(work);
    } else {
      ZC2_LOGE("Cannot handle more than one worklet as component does not               support tunneling.");
      RejectTunneledWork(work->work.get());
      rejected = true;
    }

    // processWork() may have taken the work over, leaving nothing to route.
    if (work && work->work) {
      c2_status_t result = work->work->result;
      // Only these two results count as fatal. A rejected work carries C2_CANNOT_DO, so it goes
      // back to the listener without putting the component in Error.
      if (result == C2_TIMED_OUT || result == C2_CORRUPTED) {
        setStateIndex(kError);
        if (auto l = listener()) l->onError_nb(weak_from_this(), result);
      }
      // A rejected work never reached the hardware: parking it with the
      // pending works would hand it out as a hardware completion and keep
      // the component busy, so it goes back to the listener at once.
      if (rejected || work->work->workletsProcessed != 0) {
        std::lock_guard<std::mutex> lock(mInputQueueMutex);
        addOutputQueueAndPostLocked(work);
      } else {
        std::lock_guard<std::mutex> lock(mPendingQueueMutex);
        mPendingQueue->push_back(std::move(work));
      }
    }

    // Read again for each work, since this pass, an API call or notify_error() may have changed
    // the state.
    state = getStateIndex();
    if (state != kRunning) {
      ZC2_LOGW("Cannot process input queue while in state %d", state);
      return;
    }
  }
}

void ZC2Component::addOutputQueueAndPost(std::unique_ptr<ZC2Work>& work) {
  std::lock_guard<std::mutex> lock(mInputQueueMutex);
  addOutputQueueAndPostLocked(work);
}

// Passes a finished work to the output looper and marks the component idle. The caller holds
// mInputQueueMutex, and the output mutex is taken inside it, so no code may take the two in the
// reverse order. A null work returns early and leaves mProcessing and mDiscardOnFlush as they
// were.
void ZC2Component::addOutputQueueAndPostLocked(std::unique_ptr<ZC2Work>& work) {
  if (!work || !work->work) return;
  // The work in process when a flush came is the one to discard.
  if (mDiscardOnFlush) {
    if (!work->work->worklets.empty()) {
      auto& flags = work->work->worklets.front()->output.flags;
      flags = C2FrameData::flags_t(flags | C2FrameData::FLAG_DISCARD_FRAME);
    }
    // Cleared after one use, so a flush marks a single work and later ones are delivered normally.
    mDiscardOnFlush = false;
  }
  {
    std::lock_guard<std::mutex> lock(mOutputQueueMutex);
    mOutputQueue->push_back(std::move(work));
  }
  std::make_shared<android::AMessage>(kWhatOutput, mOutputHandler)->post();
  mProcessing = false;
}

// Takes the oldest parked work. Returns false and leaves `out` alone when the queue is empty or
// does not exist, as before init().
bool ZC2Component::popUpPendingQueue(std::unique_ptr<ZC2Work>& out) {
  std::lock_guard<std::mutex> lock(mPendingQueueMutex);
  if (!mPendingQueue || mPendingQueue->empty()) return false;
  out = mPendingQueue->pop_front();
  return true;
}

void ZC2Component::pushBackPendingQueue(std::unique_ptr<ZC2Work>& work) {
  std::lock_guard<std::mutex> lock(mPendingQueueMutex);
  if (mPendingQueue) mPendingQueue->push_back(std::move(work));
}

// The state changes before the callback, so a listener that looks at the component from
// onError_nb() already finds it in Error.
void ZC2Component::notify_error(c2_status_t status) {
  setStateIndex(kError);
  if (auto l = listener()) l->onError_nb(weak_from_this(), status);
}

// Delivers everything in the output queue on each message, so with two works queued before the
// first message is handled, that message delivers both and the second finds nothing.
// mOutputQueueMutex stays held throughout, so prepareWorkDone() must not take it.
void ZC2Component::generateCb() {
  std::lock_guard<std::mutex> lock(mOutputQueueMutex);
  while (!mOutputQueue->empty()) {
    std::unique_ptr<ZC2Work> work = mOutputQueue->pop_front();
    prepareWorkDone(work);
    // prepareWorkDone() may leave no work to report.
    if (!work || !work->work) continue;
    std::shared_ptr<Listener> l = listener();
    if (!l) {
      ZC2_LOGW("No listener for finished work");
      // Without a listener the finished work is destroyed at the end of this pass.
      continue;
    }
    l->onWorkDone_nb(weak_from_this(), vec(std::move(work->work)));
  }
}

// Asks the interface for the configured output pool and falls back to the basic graphic or linear
// pool. A failed query is only logged, because the checks on the result decide. The size test
// makes sure at least one 64-bit value follows the parameter's fixed part before values[0] is
// read.
uint64_t ZC2Component::getOutputPoolId(bool graphic) {
  std::vector<std::unique_ptr<C2Param>> results;
  c2_status_t status = mIntf->query_vb({}, {C2PortBlockPoolsTuning::output::PARAM_TYPE},
                                       C2_DONT_BLOCK, &results);
  if (status != C2_OK) ZC2_LOGW("Failed to query pool ID: %d.", status);
  if (!results.empty() && results[0] &&
      results[0]->size() >= sizeof(C2PortBlockPoolsTuning::output) + sizeof(uint64_t) &&
      (uint32_t(results[0]->index()) & kStreamIdMask) ==
          C2PortBlockPoolsTuning::output::PARAM_TYPE) {
    return static_cast<C2PortBlockPoolsTuning::output*>(results[0].get())->m.values[0];
  }
  return graphic ? C2BlockPool::BASIC_GRAPHIC : C2BlockPool::BASIC_LINEAR;
}
