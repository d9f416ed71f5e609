#pragma once

#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <aidl/android/hardware/audio/effect/Parameter.h>
#include <fmq/AidlMessageQueue.h>
#include <fmq/EventFlag.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace aidl::android::hardware::audio::effect {

// What a processing effect shares with its client: a status queue (with the
// event flag the client wakes with IEffect::DATA_MQ_NOT_EMPTY), an input
// and an output queue of float samples, and a work buffer as large as one
// data queue. Not thread-safe: its owner serialises the calls.
class EffectContext {
 public:
  using StatusMQ = ::android::AidlMessageQueue<IEffect::Status,
                                               ::android::SynchronizedReadWrite>;
  using DataMQ = ::android::AidlMessageQueue<float, ::android::SynchronizedReadWrite>;

  // Room for this many channels of the larger frame count in each data queue.
  static constexpr size_t kMaxChannels = 8;

  EffectContext(size_t statusDepth, const Parameter::Common& common);
  ~EffectContext();
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  // All three queues and the event flag were set up.
  bool isValid() const;
  std::shared_ptr<StatusMQ> getStatusFmq() const { return status_; }
  std::shared_ptr<DataMQ> getInputDataFmq() const { return input_; }
  std::shared_ptr<DataMQ> getOutputDataFmq() const { return output_; }
  ::android::hardware::EventFlag* getStatusEventFlag() const { return event_flag_; }
  float* getWorkBuffer() { return work_buffer_.data(); }
  size_t getWorkBufferSize() const { return work_buffer_.size(); }

  // Fills the reply with new descriptors of the three queues.
  void dupeFmqWithReopen(IEffect::OpenEffectReturn* effectRet) const;

  void setCommon(const Parameter::Common& common) { common_ = common; }
  const Parameter::Common& getCommon() const { return common_; }
  void setVersion(int32_t version) { version_ = version; }
  int32_t getVersion() const { return version_; }

 private:
  Parameter::Common common_;
  int32_t version_ = 0;
  std::shared_ptr<StatusMQ> status_;
  std::shared_ptr<DataMQ> input_;
  std::shared_ptr<DataMQ> output_;
  ::android::hardware::EventFlag* event_flag_ = nullptr;
  std::vector<float> work_buffer_;
};

}  // namespace aidl::android::hardware::audio::effect
