// An effect client exchanging samples with an effect through the queues the
// effect's open() hands out, as the framework does.

#include <android/binder_interface_utils.h>
#include <effect-impl/EffectContext.h>
#include <effect-impl/EffectThread.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "audio/hal/aidl/effect/effect_processor.h"
#include "audio/hal/aidl/services/effect/effect.h"

namespace vendor::zorbel::quenlith::audio::hal::services::effect {
namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using aidl_effect::EffectContext;
using aidl_effect::IEffect;

// A threaded processor that doubles every sample: context and thread come
// with the first SetCommon, the thread runs while the block says enabled.
class DoublingProcessor : public hal::effect::EffectProcessor, public aidl_effect::EffectThread {
 public:
  // The wake comes before destroyThread() so that a process() blocked in the event flag wait
  // returns and the thread can end.
  ~DoublingProcessor() override {
    Wake();
    destroyThread();
  }
  bool Initialize() override { return true; }
  bool IsParameterChanged(const void* block) override {
    return *static_cast<const bool*>(block) != enabled_;
  }
  // The block is the single bool from PackParameters(). The flag is woken on both start and stop.
  // On stop this gets a waiting process() to return, so the thread is not left blocked for samples
  // that will not come.
  bool SetParameters(const void* block) override {
    enabled_ = *static_cast<const bool*>(block);
    Wake();
    return enabled_ ? startThread() : stopThread();
  }
  // The first call builds the context and with it the queues. Later calls keep that context and
  // pass it the new settings, so the queues survive a close and a second open.
  bool SetCommon(const aidl_effect::Parameter::Common& common) override {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr) {
      context_ = std::make_shared<EffectContext>(1, common);
      context_->setVersion(interface_version());
      createThread("doubling-processor", -19);
    }
    context_->setCommon(common);
    return true;
  }
  // Fails until SetCommon() has created the context, so the common settings have to arrive before
  // the queues are asked for.
  bool FillQueueDescriptors(IEffect::OpenEffectReturn* ret) {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr || !context_->isValid()) return false;
    context_->dupeFmqWithReopen(ret);
    return true;
  }

  // One pass of the thread: wait for the client's wake, move one block through the work buffer,
  // then report it. The wait runs without mutex_, so SetCommon() and FillQueueDescriptors() are
  // not held up while no samples arrive.
  void process() override {
    uint32_t state = 0;
    auto* flag = context_->getStatusEventFlag();
    if (flag == nullptr || flag->wait(IEffect::DATA_MQ_NOT_EMPTY, &state) != ::android::OK ||
        (state & IEffect::DATA_MQ_NOT_EMPTY) == 0) {
      return;
    }
    std::lock_guard lock(mutex_);
    auto input = context_->getInputDataFmq();
    // Capped to the work buffer. Samples beyond the cap stay in the input queue for a later pass.
    const size_t count = std::min(input->availableToRead(), context_->getWorkBufferSize());
    // Wake() raises the same bit without any samples. Returning here keeps such a wake from
    // producing a status the client did not ask for.
    if (count == 0) return;
    float* buffer = context_->getWorkBuffer();
    input->read(buffer, count);
    for (size_t i = 0; i < count; ++i) buffer[i] *= 2;
    // The samples go out before the status, so a client that has read the status finds its output
    // ready. A block of 30 samples yields the status {0, 30, 30}.
    context_->getOutputDataFmq()->write(buffer, count);
    IEffect::Status status{0, static_cast<int32_t>(count), static_cast<int32_t>(count)};
    context_->getStatusFmq()->writeBlocking(&status, 1);
  }

 private:
  void Wake() {
    if (context_ != nullptr && context_->getStatusEventFlag() != nullptr) {
      context_->getStatusEventFlag()->wake(IEffect::DATA_MQ_NOT_EMPTY);
    }
  }

  std::mutex mutex_;
  std::shared_ptr<EffectContext> context_;
  bool enabled_ = false;
};

class DoublingEffect : public hal::effect::OffloadEffect {
 public:
  DoublingEffect() : OffloadEffect("Doubling", {}) {
    auto processor = std::make_unique<DoublingProcessor>();
    // The raw pointer is taken before the move, as the unique_ptr is empty afterwards. The base
    // owns the processor.
    processor_ = processor.get();
    set_processor(std::move(processor));
  }
  std::optional<Effect::Parameter::Specific> GetSpecific(const Effect::Parameter::Id&) override {
    return std::nullopt;
  }
  bool SetSpecific(const Effect::Parameter::Specific&) override { return true; }
  // Returns the address of a member, not of a local, so the block stays valid after the call.
  const void* PackParameters() override {
    enabled_ = started();
    return &enabled_;
  }
  bool FillQueueDescriptors(IEffect::OpenEffectReturn* ret) override {
    return processor_->FillQueueDescriptors(ret);
  }

 private:
  DoublingProcessor* processor_;
  bool enabled_ = false;
};

TEST(EffectQueuesTest, ClientExchangesSamplesThroughTheQueuesOpenHandsOut) {
  auto effect = ::ndk::SharedRefBase::make<Effect>(std::make_unique<DoublingEffect>());
  Effect::Parameter::Common common;
  common.input.frameCount = 32;
  common.output.frameCount = 32;
  IEffect::OpenEffectReturn ret;
  ASSERT_TRUE(effect->open(common, std::nullopt, &ret).isOk());

  // The false keeps the read and write positions as they are. Resetting them from the client's
  // side would disturb a queue the effect already uses.
  EffectContext::StatusMQ status_mq(ret.statusMQ, false);
  EffectContext::DataMQ input_mq(ret.inputDataMQ, false);
  EffectContext::DataMQ output_mq(ret.outputDataMQ, false);
  ASSERT_TRUE(status_mq.isValid() && input_mq.isValid() && output_mq.isValid());
  ::android::hardware::EventFlag* flag = nullptr;
  // The flag word lives in the status queue's shared memory, so a wake here reaches the wait in
  // process().
  ASSERT_EQ(::android::hardware::EventFlag::createEventFlag(status_mq.getEventFlagWord(), &flag),
            ::android::OK);
  ASSERT_TRUE(effect->command(aidl_effect::CommandId::START).isOk());

  for (size_t count : {1u, 30u, 256u}) {
    SCOPED_TRACE(count);
    std::vector<float> samples(count);
    // Steps of 0.25 starting at -1 are exact in float, so doubling can be compared for equality: i
    // = 0 gives -1 and then -2, i = 6 gives 0.5 and then 1.
    for (size_t i = 0; i < count; ++i) samples[i] = 0.25f * static_cast<float>(i) - 1;
    ASSERT_TRUE(input_mq.write(samples.data(), count));
    ASSERT_EQ(flag->wake(IEffect::DATA_MQ_NOT_EMPTY), ::android::OK);
    IEffect::Status status;
    // Blocks until process() has reported the block. This makes the plain, non-blocking read of
    // the output below sufficient.
    ASSERT_TRUE(status_mq.readBlocking(&status, 1));
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.fmqConsumed, static_cast<int32_t>(count));
    EXPECT_EQ(status.fmqProduced, static_cast<int32_t>(count));
    std::vector<float> produced(count);
    ASSERT_TRUE(output_mq.read(produced.data(), count));
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(produced[i], 2 * samples[i]) << i;
  }

  // STOP has to come first, as close() is refused while the effect is processing.
  ASSERT_TRUE(effect->command(aidl_effect::CommandId::STOP).isOk());
  EXPECT_TRUE(effect->close().isOk());
  // A second open hands out the same queues again.
  IEffect::OpenEffectReturn again;
  ASSERT_TRUE(effect->open(common, std::nullopt, &again).isOk());
  EXPECT_TRUE(EffectContext::DataMQ(again.inputDataMQ, false).isValid());
  ::android::hardware::EventFlag::deleteEventFlag(&flag);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::effect
