/*
 * Checks the two building blocks of an effect without a service around them. The first test opens
 * a context's queues a second time from their descriptors and passes a sample and a wake between
 * the two sides; the second walks a thread through its life, including calls made too early or
 * twice.
 */
#include <effect-impl/EffectContext.h>
#include <effect-impl/EffectThread.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace aidl::android::hardware::audio::effect {
namespace {

// The data exchange itself is tested through an effect's open() in the
// effect service's tests.
TEST(EffectKitTest, ContextQueuesAreSizedFromTheFrameCountAndShared) {
  Parameter::Common common;
  common.input.frameCount = 16;
  common.output.frameCount = 64;
  EffectContext context(1, common);
  ASSERT_TRUE(context.isValid());
  ASSERT_NE(context.getStatusEventFlag(), nullptr);
  EXPECT_EQ(context.getWorkBufferSize(), 64u * EffectContext::kMaxChannels);
  EXPECT_EQ(context.getInputDataFmq()->getQuantumCount(), 64u * EffectContext::kMaxChannels);
  EXPECT_EQ(context.getStatusFmq()->getQuantumCount(), 1u);

  IEffect::OpenEffectReturn ret;
  context.dupeFmqWithReopen(&ret);
  // Passing false leaves the counters as they stand; a reset would discard whatever the shared
  // queue already holds.
  EffectContext::DataMQ output(ret.outputDataMQ, false);
  const float sample = 0.5f;
  ASSERT_TRUE(context.getOutputDataFmq()->write(&sample, 1));
  float read = 0;
  ASSERT_TRUE(output.read(&read));
  EXPECT_EQ(read, sample);
  // The client's wake reaches the effect's flag.
  EffectContext::StatusMQ status(ret.statusMQ, false);
  ::android::hardware::EventFlag* flag = nullptr;
  ASSERT_EQ(::android::hardware::EventFlag::createEventFlag(status.getEventFlagWord(), &flag),
            ::android::OK);
  ASSERT_EQ(flag->wake(IEffect::DATA_MQ_NOT_EMPTY), ::android::OK);
  uint32_t state = 0;
  // The bit is already set, so this returns without sleeping. No time-out is given: a flag over
  // separate memory would hang here.
  EXPECT_EQ(context.getStatusEventFlag()->wait(IEffect::DATA_MQ_NOT_EMPTY, &state), ::android::OK);
  EXPECT_EQ(state, IEffect::DATA_MQ_NOT_EMPTY);
  ::android::hardware::EventFlag::deleteEventFlag(&flag);
}

TEST(EffectKitTest, ThreadCreatedOnceAndStartsOnlyWhenCreated) {
  struct Counting : EffectThread {
    void process() override {}
    // Joins while Counting is still whole; by the time the base destructor runs, the process()
    // override is gone.
    ~Counting() override { destroyThread(); }
  } thread;
  EXPECT_FALSE(thread.startThread());
  EXPECT_TRUE(thread.createThread("counting", 0));
  EXPECT_FALSE(thread.createThread("counting", 0));
  EXPECT_TRUE(thread.startThread());
  EXPECT_TRUE(thread.stopThread());
  thread.destroyThread();
  EXPECT_FALSE(thread.stopThread());
  // destroyThread cleared created_, so the object can be used again. This second thread is never
  // started, and the destructor ends it from its wait.
  EXPECT_TRUE(thread.createThread("counting", 0));
}

}  // namespace
}  // namespace aidl::android::hardware::audio::effect
