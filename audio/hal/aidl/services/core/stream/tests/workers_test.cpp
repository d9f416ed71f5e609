/*
 * Drives a stream's worker set from the client side of its real message queues, with fakes in
 * place of the driver, router, stream manager, drain interface and callback. A test builds the set
 * with MakeWorkers, initialises it for input or output, starts it and then sends commands through
 * Call, checking the state and byte counts in the replies. The fixture keeps a raw pointer to the
 * driver that the stream owns, so written bytes and stops can be read even after the workers have
 * stopped. Initialisation has to come before the start, and a test checks that the reverse order
 * is refused.
 */
#include "audio/hal/aidl/services/core/stream/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_counting_driver.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_drain_interface.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_router.h"
#include "audio/hal/aidl/services/core/stream/testing/stream_client.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using StreamDescriptor = CommandWorker::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;
using Tag = Command::Tag;
using FakeDriver = testing::FakeCountingDriver;

// A stream with its worker set; the test is the client on the real queues.
class WorkersTest : public ::testing::Test {
 protected:
  // Builds the stream and its workers but neither initialises nor starts them, so a test can still
  // change the stream first. It returns void because a fatal gtest assertion returns without a
  // value.
  void MakeWorkers(bool input, bool with_data_queue = true) {
    Queues queues;
    if (with_data_queue) {
      ASSERT_TRUE(queues.InitializeMessageQueues(FakeDriver::kFrameSize, FakeDriver::kFrames));
    } else {
      queues.InitializeCommandReplyQueues(FakeDriver::kFrameSize, FakeDriver::kFrames);
    }
    auto driver = std::make_unique<FakeDriver>();
    // Taken before the move below, which leaves the unique_ptr null; the pointer stays valid as
    // long as stream_ does.
    driver_ = driver.get();
    if (input) {
      stream_ = std::make_unique<audio::InputStream>("mic-capture", std::move(driver));
    } else {
      stream_ = std::make_unique<audio::OutputStream>("primary-playback", std::move(driver));
    }
    stream_->set_port_config_id(42);
    // The fake router is passed twice because it plays both roles, route activation and periodic
    // router. This picks the constructor that owns neither.
    workers_ = std::make_unique<Workers>(std::string(stream_->name()), *stream_, router_, router_,
                                         manager_, std::move(queues), 3);
    // Must come before InitializeOutput, which hands the timing to the async worker it creates.
    workers_->set_async_timing_for_testing({std::chrono::milliseconds(100),
                                            std::chrono::milliseconds(1)});
  }
  // Destroying the workers stops their threads while the stream, router, manager and drain
  // interface they use are still alive.
  void TearDown() override { workers_.reset(); }

  Reply Call(const Command& command) {
    return testing::CallCommand(workers_->queues(), command);
  }
  // Compares the three threads with the expected flags. A set without an async worker matches only
  // async == false, as in synchronous playback: (true, false, true).
  void ExpectRunning(bool command, bool async, bool periodic) {
    ASSERT_NE(workers_->command_worker(), nullptr);
    ASSERT_NE(workers_->periodic_worker(), nullptr);
    EXPECT_EQ(workers_->command_worker()->IsRunning(), command);
    EXPECT_EQ(workers_->periodic_worker()->IsRunning(), periodic);
    if (workers_->async_worker() != nullptr) {
      EXPECT_EQ(workers_->async_worker()->IsRunning(), async);
    } else {
      EXPECT_FALSE(async);
    }
  }

  FakeDriver* driver_ = nullptr;
  std::unique_ptr<audio::Stream> stream_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  testing::FakeDrainInterface drain_;
  // Declared last so that it is also destroyed first, ahead of the objects it refers to.
  std::unique_ptr<Workers> workers_;
};

TEST_F(WorkersTest, PlaybackWorkersServeTheQueuesAndStopTheStreamOnce) {
  MakeWorkers(false);
  ASSERT_TRUE(workers_->InitializeOutput(nullptr, nullptr));
  // A null stream callback selects synchronous playback, which has no async worker.
  EXPECT_EQ(workers_->async_worker(), nullptr);
  EXPECT_EQ(workers_->command_worker()->name(), "cw-primary-playback");
  EXPECT_EQ(workers_->command_worker()->priority(), -16);
  EXPECT_EQ(workers_->periodic_worker()->name(), "pw-primary-playback");
  EXPECT_EQ(workers_->periodic_worker()->priority(), -16);
  ASSERT_TRUE(workers_->StartAllWorkers());
  ExpectRunning(true, false, true);

  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).state, State::STANDBY);
  EXPECT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE);
  std::vector<int8_t> data(960, 1);
  // The audio must be in the queue before the burst command is sent, since the command worker
  // takes it from there while serving the burst.
  ASSERT_TRUE(workers_->queues().data_queue()->write(data.data(), data.size()));
  Reply reply = Call(Command::make<Tag::burst>(960));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.fmqByteCount, 960);
  EXPECT_EQ(reply.state, State::ACTIVE);
  EXPECT_EQ(driver_->written, 960);
  // One activation covers both the start and the burst.
  EXPECT_EQ(router_.activations, 1);

  // Stopping the command worker stops the started stream and its route; a
  // second stop does nothing more.
  workers_->StopAllWorkers();
  ExpectRunning(false, false, false);
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(router_.deactivations, 1);
  workers_->StopAllWorkers();
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(router_.deactivations, 1);
}

// Capture runs the other way round from playback: the burst command comes first, and its 480 bytes
// are read from the data queue after the reply.
TEST_F(WorkersTest, CaptureWorkersReadIntoTheDataQueue) {
  MakeWorkers(true);
  ASSERT_TRUE(workers_->InitializeInput());
  EXPECT_EQ(workers_->command_worker()->name(), "cw-mic-capture");
  ASSERT_TRUE(workers_->StartAllWorkers());
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).state, State::STANDBY);
  EXPECT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE);
  Reply reply = Call(Command::make<Tag::burst>(480));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.fmqByteCount, 480);
  EXPECT_EQ(reply.state, State::ACTIVE);
  std::vector<int8_t> data(480);
  ASSERT_TRUE(workers_->queues().data_queue()->read(data.data(), data.size()));
  // Parentheses matter here: they give 480 elements of value 7, where braces would give the two
  // elements 480 and 7.
  EXPECT_EQ(data, std::vector<int8_t>(480, 7));
}

TEST_F(WorkersTest, MmapStreamCommandWorkerHasHigherPriority) {
  // The second argument leaves out the data queue, so initialisation makes no burst command; the
  // expected priority is -19 instead of the -16 seen with a data queue.
  MakeWorkers(false, false);
  ASSERT_TRUE(workers_->InitializeOutput(nullptr, nullptr));
  EXPECT_EQ(workers_->command_worker()->priority(), -19);
  ASSERT_TRUE(workers_->StartAllWorkers());
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).state, State::STANDBY);
}

TEST_F(WorkersTest, OffloadPlaybackRunsTheAsyncWorker) {
  MakeWorkers(false);
  // Has to be set before InitializeOutput, which refuses a callback when the stream has no drain
  // interface.
  stream_->set_drain_interface(&drain_);
  auto callback = ndk::SharedRefBase::make<testing::FakeStreamCallback>();
  ASSERT_TRUE(workers_->InitializeOutput(callback, nullptr));
  ASSERT_NE(workers_->async_worker(), nullptr);
  EXPECT_EQ(workers_->async_worker()->name(), "aw-primary-playback");
  ASSERT_TRUE(workers_->StartAllWorkers());
  ExpectRunning(true, true, true);

  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).state, State::STANDBY);
  EXPECT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE);
  std::vector<int8_t> data(960, 1);
  ASSERT_TRUE(workers_->queues().data_queue()->write(data.data(), data.size()));
  Reply reply = Call(Command::make<Tag::burst>(960));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.state, State::ACTIVE);

  workers_->StopAllWorkers();
  ExpectRunning(false, false, false);
  // A repeated stop must also be harmless when there is an async worker.
  workers_->StopAllWorkers();
}

TEST_F(WorkersTest, OffloadWithoutDrainInterfaceIsRefused) {
  MakeWorkers(false);
  // Created before the call under test so that it sees the error logged there.
  platform::testing::LogCapture logs;
  auto callback = ndk::SharedRefBase::make<testing::FakeStreamCallback>();
  EXPECT_FALSE(workers_->InitializeOutput(callback, nullptr));
  // The refusal comes before the async worker is made, so none is left behind.
  EXPECT_EQ(workers_->async_worker(), nullptr);
  EXPECT_TRUE(logs.Contains("InitializeOutput: primary-playback"));
}

TEST_F(WorkersTest, StartBeforeInitializeFailsAndYamlListsTheWorkers) {
  MakeWorkers(false);
  // The constructor creates no workers, so there is nothing to start; the failed attempt must not
  // prevent the initialisation that follows.
  EXPECT_FALSE(workers_->StartAllWorkers());
  ASSERT_TRUE(workers_->InitializeOutput(nullptr, nullptr));
  std::string yaml = workers_->ToYaml();
  EXPECT_NE(yaml.find("CommandWorker"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("PeriodicWorker"), std::string::npos) << yaml;
  // Without a stream callback there is no async worker, and its key is left out rather than
  // written empty.
  EXPECT_EQ(yaml.find("AsyncWorker"), std::string::npos) << yaml;
  EXPECT_TRUE(platform::testing::ParsesAsYaml(yaml));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
