#include <effect-impl/EffectContext.h>
#include <effect-impl/EffectThread.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace aidl::android::hardware::audio::effect {
namespace {

// Doubles every sample it finds in the input queue.
class DoublingEffect : public EffectThread {
 public:
  explicit DoublingEffect(const Parameter::Common& common)
      : context_(std::make_shared<EffectContext>(1, common)) {
    createThread("doubling", -19);
  }
  ~DoublingEffect() override {
    Wake();
    destroyThread();
  }

  void Wake() { context_->getStatusEventFlag()->wake(IEffect::DATA_MQ_NOT_EMPTY); }
  EffectContext& context() { return *context_; }

  void process() override {
    uint32_t state = 0;
    auto* flag = context_->getStatusEventFlag();
    if (flag->wait(IEffect::DATA_MQ_NOT_EMPTY, &state) != ::android::OK ||
        (state & IEffect::DATA_MQ_NOT_EMPTY) == 0) {
      return;
    }
    std::lock_guard lock(mutex_);
    auto input = context_->getInputDataFmq();
    auto output = context_->getOutputDataFmq();
    const size_t count = std::min(input->availableToRead(), context_->getWorkBufferSize());
    if (count == 0) return;
    float* buffer = context_->getWorkBuffer();
    input->read(buffer, count);
    for (size_t i = 0; i < count; ++i) buffer[i] *= 2;
    output->write(buffer, count);
    IEffect::Status status{0, static_cast<int32_t>(count), static_cast<int32_t>(count)};
    context_->getStatusFmq()->writeBlocking(&status, 1);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<EffectContext> context_;
};

TEST(EffectKitTest, ClientExchangesSamplesThroughTheEffectQueues) {
  Parameter::Common common;
  common.input.frameCount = 64;
  common.output.frameCount = 64;
  DoublingEffect effect(common);
  ASSERT_TRUE(effect.context().isValid());
  ASSERT_NE(effect.context().getStatusEventFlag(), nullptr);
  EXPECT_EQ(effect.context().getWorkBufferSize(), 64u * EffectContext::kMaxChannels);

  IEffect::OpenEffectReturn ret;
  effect.context().dupeFmqWithReopen(&ret);
  EffectContext::StatusMQ status_mq(ret.statusMQ, false);
  EffectContext::DataMQ input_mq(ret.inputDataMQ, false);
  EffectContext::DataMQ output_mq(ret.outputDataMQ, false);
  ASSERT_TRUE(status_mq.isValid() && input_mq.isValid() && output_mq.isValid());
  ::android::hardware::EventFlag* flag = nullptr;
  ASSERT_EQ(::android::hardware::EventFlag::createEventFlag(status_mq.getEventFlagWord(), &flag),
            ::android::OK);
  ASSERT_TRUE(effect.startThread());

  for (size_t count : {1u, 7u, 512u}) {
    SCOPED_TRACE(count);
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) - 3.5f;
    ASSERT_TRUE(input_mq.write(samples.data(), count));
    ASSERT_EQ(flag->wake(IEffect::DATA_MQ_NOT_EMPTY), ::android::OK);

    IEffect::Status status;
    ASSERT_TRUE(status_mq.readBlocking(&status, 1));
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.fmqConsumed, static_cast<int32_t>(count));
    EXPECT_EQ(status.fmqProduced, static_cast<int32_t>(count));
    ASSERT_EQ(output_mq.availableToRead(), count);
    std::vector<float> produced(count);
    ASSERT_TRUE(output_mq.read(produced.data(), count));
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(produced[i], 2 * samples[i]) << i;
    EXPECT_EQ(input_mq.availableToRead(), 0u);
  }

  ASSERT_TRUE(effect.stopThread());
  ::android::hardware::EventFlag::deleteEventFlag(&flag);
}

TEST(EffectKitTest, ThreadCreatedOnceAndStartsOnlyWhenCreated) {
  struct Counting : EffectThread {
    void process() override {}
    ~Counting() override { destroyThread(); }
  } thread;
  EXPECT_FALSE(thread.startThread());
  EXPECT_TRUE(thread.createThread("counting", 0));
  EXPECT_FALSE(thread.createThread("counting", 0));
  EXPECT_TRUE(thread.startThread());
  EXPECT_TRUE(thread.stopThread());
  thread.destroyThread();
  EXPECT_FALSE(thread.stopThread());
  EXPECT_TRUE(thread.createThread("counting", 0));
}

}  // namespace
}  // namespace aidl::android::hardware::audio::effect
