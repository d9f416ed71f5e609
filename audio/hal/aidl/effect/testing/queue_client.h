#pragma once

#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <effect-impl/EffectContext.h>
#include <fmq/EventFlag.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::effect::testing {

// The framework's side of an effect's queues: writes a block, wakes the
// effect with 0x800, waits for its status and reads what it produced.
class QueueClient {
 public:
  using IEffect = ::aidl::android::hardware::audio::effect::IEffect;
  using EffectContext = ::aidl::android::hardware::audio::effect::EffectContext;

  explicit QueueClient(const IEffect::OpenEffectReturn& ret)
      : status_(ret.statusMQ, false), input_(ret.inputDataMQ, false), output_(ret.outputDataMQ, false) {
    if (status_.isValid()) {
      ::android::hardware::EventFlag::createEventFlag(status_.getEventFlagWord(), &flag_);
    }
  }
  ~QueueClient() {
    if (flag_ != nullptr) ::android::hardware::EventFlag::deleteEventFlag(&flag_);
  }

  bool valid() const {
    return flag_ != nullptr && input_.isValid() && output_.isValid();
  }

  // One exchange; `status` receives the effect's answer.
  std::vector<float> Process(const std::vector<float>& samples, IEffect::Status* status) {
    std::vector<float> produced(samples.size() * 8);
    produced.resize(ProcessInto(samples, produced.data(), produced.size(), status));
    return produced;
  }
  // The same into `out` (room for `room` floats), allocating nothing;
  // answers the floats read.
  size_t ProcessInto(const std::vector<float>& samples, float* out, size_t room,
                     IEffect::Status* status) {
    *status = {};
    if (!input_.write(samples.data(), samples.size())) return 0;
    flag_->wake(IEffect::DATA_MQ_NOT_EMPTY);
    if (!status_.readBlocking(status, 1)) return 0;
    const size_t produced = std::min(static_cast<size_t>(std::max(status->fmqProduced, 0)), room);
    if (produced > 0 && !output_.read(out, produced)) return 0;
    return produced;
  }

 private:
  EffectContext::StatusMQ status_;
  EffectContext::DataMQ input_;
  EffectContext::DataMQ output_;
  ::android::hardware::EventFlag* flag_ = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::effect::testing
