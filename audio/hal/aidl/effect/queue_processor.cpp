/*
 * Runs the thread loop that moves audio between the client's message queues and a derived class's
 * block processing. The first common parameters create the context, its event flag and the thread;
 * starting and stopping then control whether process() is called. Each pass waits without the
 * mutex, then takes it to read, process, write and report one block. The event flag is atomic so
 * that the wait and the wakes need no lock.
 */
#include "audio/hal/aidl/effect/queue_processor.h"

#include <android-base/logging.h>

#include <algorithm>
#include <bit>
#include <ios>

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {
constexpr int kThreadPriority = -19;
constexpr size_t kStatusDepth = 1;
}  // namespace

// Counts channels by set bits: a layout mask of 0x3 gives 2, and 0x80000003 also gives 2 because
// bit 31 is masked off.
int32_t ChannelCount(const ::aidl::android::media::audio::common::AudioChannelLayout& layout) {
  using Layout = ::aidl::android::media::audio::common::AudioChannelLayout;
  constexpr uint32_t kWithoutBit31 = 0x7fffffffu;
  switch (layout.getTag()) {
    case Layout::indexMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::indexMask>()) & kWithoutBit31);
    case Layout::layoutMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::layoutMask>()) & kWithoutBit31);
    case Layout::voiceMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::voiceMask>()) & kWithoutBit31);
    default:
      return 0;
  }
}

QueueProcessor::QueueProcessor(std::string thread_name, const char* no_flag_text)
    : thread_name_(std::move(thread_name)), no_flag_text_(no_flag_text) {}

// This is a fallback for a thread that is still alive. Derived destructors must already have
// stopped it, since by now the derived ProcessBlockLocked() is gone.
QueueProcessor::~QueueProcessor() { StopProcessing(); }

// The thread is marked stopped before the wake: a wake that reached a thread
// still marked running would be taken by one process() call, and the next
// would wait for good.
void QueueProcessor::StopProcessing() {
  stopThread();
  NotifyEventFlag();
  // Call this without the mutex held: the thread may be inside process() waiting for it, and could
  // then never end.
  destroyThread();
}

void QueueProcessor::UpdateContextLocked(
    const ::aidl::android::hardware::audio::effect::Parameter::Common& common) {
  if (context_ == nullptr) {
    context_ = std::make_shared<EffectContext>(kStatusDepth, common);
    context_->setVersion(interface_version());
    // The flag is stored before the thread is created, so the first process() call already finds
    // it.
    event_flag_ = context_->getStatusEventFlag();
    createThread(thread_name_, kThreadPriority);
  }
  context_->setCommon(common);
}

bool QueueProcessor::DuplicateFmqWithReopen(IEffect::OpenEffectReturn* reply) {
  std::lock_guard lock(mutex_);
  if (context_ == nullptr || !context_->isValid()) return false;
  context_->dupeFmqWithReopen(reply);
  return true;
}

void QueueProcessor::NotifyEventFlag() {
  auto* flag = event_flag_.load();
  if (flag == nullptr) {
    LOG(ERROR) << __func__ << ": " << no_flag_text_;
    return;
  }
  if (const auto ret = flag->wake(IEffect::DATA_MQ_NOT_EMPTY); ret != ::android::OK) {
    LOG(ERROR) << __func__ << ": wake failure with ret " << ret;
  }
}

bool QueueProcessor::StartProcessingLocked() {
  // The wake leaves its bit set, so the first process() call may return from its wait at once;
  // with nothing queued it then leaves without sending a status.
  NotifyEventFlag();
  return startThread();
}

void QueueProcessor::StopProcessingLocked() {
  stopThread();
  NotifyEventFlag();
}

void QueueProcessor::process() {
  // The hook and the wait run unlocked, so parameters can change and the thread can be stopped
  // while it is blocked. The timeout of 0 means waiting without a limit.
  BeforeWait();
  auto* flag = event_flag_.load();
  uint32_t state = 0;
  const auto ret = flag == nullptr ? ::android::INVALID_OPERATION
                                   : flag->wait(IEffect::DATA_MQ_NOT_EMPTY, &state, 0, true);
  if (ret != ::android::OK || (state & IEffect::DATA_MQ_NOT_EMPTY) == 0) {
    LOG(ERROR) << __func__ << ": StatusEventFlag - " << flag << " status - "
               << ret << " efState - 0x" << std::hex << state;
    return;
  }
  std::lock_guard lock(mutex_);
  if (context_ == nullptr) {
    LOG(ERROR) << __func__ << ": " << __FILE__ << ":" << __LINE__
               << ": context_ == nullptr nullContext";
    return;
  }
  auto input = context_->getInputDataFmq();
  auto output = context_->getOutputDataFmq();
  if (input == nullptr || output == nullptr) {
    LOG(ERROR) << __func__ << ": IO data queues [" << input.get() << ", "
               << output.get() << "]";
    return;
  }
  // The block is capped by the work buffer: with 960 floats queued and room for 480, 480 are read
  // and the rest stay queued.
  const size_t available = std::min(input->availableToRead(), context_->getWorkBufferSize());
  if (available == 0) return;
  float* buffer = context_->getWorkBuffer();
  if (!input->read(buffer, available)) return;
  const IEffect::Status status = ProcessBlockLocked(buffer, buffer, available);
  // The samples go out before the status, so a client that has seen the status finds them in the
  // output queue. A block that produced nothing still gets its status.
  if (status.fmqProduced > 0) {
    output->write(buffer, static_cast<size_t>(status.fmqProduced));
  }
  context_->getStatusFmq()->writeBlocking(&status, 1);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
