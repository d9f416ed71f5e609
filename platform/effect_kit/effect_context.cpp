// Sets up the memory an effect shares with its client and releases it again. The constructor sizes
// both data queues and the work buffer alike, then lays an event flag over the status queue's
// word; dupeFmqWithReopen hands out the descriptors that open the same queues elsewhere.
#define LOG_TAG "EffectContext"

#include "effect-impl/EffectContext.h"

#include <android-base/logging.h>

#include <algorithm>

namespace aidl::android::hardware::audio::effect {

EffectContext::EffectContext(size_t statusDepth, const Parameter::Common& common)
    : common_(common) {
  // The 1 keeps zero or negative frame counts from asking for an empty queue, which the ring
  // rejects. Counts of 16 and 64 give 64 * 8 = 512 samples.
  const int64_t frames = std::max<int64_t>({common.input.frameCount, common.output.frameCount, 1});
  const size_t samples = static_cast<size_t>(frames) * kMaxChannels;
  status_ = std::make_shared<StatusMQ>(statusDepth, /*configureEventFlagWord=*/true);
  input_ = std::make_shared<DataMQ>(samples);
  output_ = std::make_shared<DataMQ>(samples);
  if (!isValid()) {
    LOG(ERROR) << __func__ << ": can't create the queues";
    return;
  }
  if (::android::hardware::EventFlag::createEventFlag(status_->getEventFlagWord(),
                                                      &event_flag_) != ::android::OK) {
    LOG(ERROR) << __func__ << ": can't create the status event flag";
    event_flag_ = nullptr;
  }
  work_buffer_.resize(samples);
}

EffectContext::~EffectContext() {
  // The flag points into the status queue's memory, so it goes before status_ is released.
  if (event_flag_ != nullptr) ::android::hardware::EventFlag::deleteEventFlag(&event_flag_);
}

bool EffectContext::isValid() const {
  return status_->isValid() && input_->isValid() && output_->isValid();
}

void EffectContext::dupeFmqWithReopen(IEffect::OpenEffectReturn* effectRet) const {
  effectRet->statusMQ = status_->dupeDesc();
  effectRet->inputDataMQ = input_->dupeDesc();
  effectRet->outputDataMQ = output_->dupeDesc();
}

}  // namespace aidl::android::hardware::audio::effect
