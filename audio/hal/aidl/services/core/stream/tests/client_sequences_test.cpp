// A client drives whole streams (worker set, real queues, real burst commands
// and states) through their command sequences, one table per state family.

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_counting_driver.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_drain_interface.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_router.h"
#include "audio/hal/aidl/services/core/stream/testing/stream_client.h"
#include "audio/hal/aidl/services/core/stream/workers.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using namespace std::chrono_literals;
using StreamDescriptor = CommandWorker::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;
using DrainMode = StreamDescriptor::DrainMode;
using Tag = Command::Tag;
using FakeDriver = testing::FakeCountingDriver;

constexpr int32_t kPortConfigId = 42;

Command Start() { return Command::make<Tag::start>(); }
Command Status() { return Command::make<Tag::getStatus>(); }
Command Standby() { return Command::make<Tag::standby>(); }
Command Pause() { return Command::make<Tag::pause>(); }
Command Flush() { return Command::make<Tag::flush>(); }
Command Burst(int bytes) { return Command::make<Tag::burst>(bytes); }
Command Drain(DrainMode mode) { return Command::make<Tag::drain>(mode); }

// What the async test does to the driver's drain interface before a step.
enum class DrainHold { kNone, kHold, kRelease };

// One command of the client and what must hold after its reply.
struct Step {
  Command command;
  int queued;  // bytes the client puts in the data queue first (playback)
  int status;
  int byte_count;
  State state;
  int64_t frames;  // observable position in the reply
  int starts;      // driver starts and stops so far
  int stops;
  int accept = 0;  // bytes the driver's write takes (0: all)
  DrainHold drain = DrainHold::kNone;
  int callbacks = 0;  // client notifications (any kind) expected after the step
};

class ClientSequencesTest : public ::testing::Test {
 protected:
  enum class Family { kCapture, kPlayback, kAsyncPlayback };

  void Open(Family family, const char* use_case) {
    family_ = family;
    Queues queues;
    ASSERT_TRUE(queues.InitializeMessageQueues(FakeDriver::kFrameSize, FakeDriver::kFrames));
    auto driver = std::make_unique<FakeDriver>();
    driver_ = driver.get();
    if (family == Family::kCapture) {
      stream_ = std::make_unique<audio::InputStream>(use_case, std::move(driver));
    } else {
      stream_ = std::make_unique<audio::OutputStream>(use_case, std::move(driver));
    }
    stream_->set_port_config_id(kPortConfigId);
    stream_->set_drain_interface(&drain_);
    router_.default_latency = 1;
    workers_ = std::make_unique<Workers>(use_case, *stream_, router_, router_, manager_,
                                         std::move(queues), 0);
    workers_->set_async_timing_for_testing({1000ms, 1ms});
    switch (family) {
      case Family::kCapture:
        ASSERT_TRUE(workers_->InitializeInput());
        break;
      case Family::kPlayback:
        ASSERT_TRUE(workers_->InitializeOutput(nullptr, nullptr));
        break;
      case Family::kAsyncPlayback:
        callback_ = ndk::SharedRefBase::make<testing::FakeStreamCallback>();
        ASSERT_TRUE(workers_->InitializeOutput(callback_, nullptr));
        break;
    }
    ASSERT_TRUE(workers_->StartAllWorkers());
  }
  void TearDown() override {
    drain_.Release();  // a held driver wait would block the async worker's stop
    workers_.reset();
  }

  Queues::DataMQ& data() { return *workers_->queues().data_queue(); }
  Reply Call(const Command& command) {
    return testing::CallCommand(workers_->queues(), command);
  }
  int Notifications() {
    return callback_->transfer_ready() + callback_->drain_ready() + callback_->error();
  }

  void Run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.command.toString());
      driver_->accept = step.accept;
      if (step.drain == DrainHold::kHold) drain_.Hold();
      if (step.drain == DrainHold::kRelease) drain_.Release();
      if (step.queued > 0) {
        const std::vector<int8_t> bytes(step.queued, 1);
        ASSERT_TRUE(data().write(bytes.data(), bytes.size()));
      }
      const Reply reply = Call(step.command);
      EXPECT_EQ(reply.status, step.status);
      EXPECT_EQ(reply.fmqByteCount, step.byte_count);
      EXPECT_EQ(reply.state, step.state);
      EXPECT_EQ(reply.observable.frames, step.frames);
      EXPECT_EQ(reply.hardware.frames, -1);
      EXPECT_EQ(driver_->starts, step.starts);
      EXPECT_EQ(driver_->stops, step.stops);
      // The route is up exactly while the driver runs.
      EXPECT_EQ(router_.activations, driver_->starts);
      EXPECT_EQ(router_.deactivations, driver_->stops);
      if (router_.activations > 0) {
        EXPECT_EQ(router_.last_id, kPortConfigId);
      }
      if (family_ == Family::kCapture) {
        // What the reply counts is in the data queue for the client.
        ASSERT_EQ(data().availableToRead(), static_cast<size_t>(step.byte_count));
        std::vector<int8_t> captured(step.byte_count);
        if (step.byte_count > 0) {
          ASSERT_TRUE(data().read(captured.data(), captured.size()));
        }
        EXPECT_EQ(captured, std::vector<int8_t>(step.byte_count, 7));
      } else {
        // Queued data was played or discarded.
        EXPECT_EQ(data().availableToRead(), 0u);
      }
      if (callback_ != nullptr) {
        EXPECT_TRUE(callback_->WaitForTotal(step.callbacks));
        EXPECT_EQ(Notifications(), step.callbacks);
      }
    }
  }

  Family family_ = Family::kPlayback;
  FakeDriver* driver_ = nullptr;
  std::unique_ptr<audio::Stream> stream_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  testing::FakeDrainInterface drain_;
  std::shared_ptr<testing::FakeStreamCallback> callback_;
  std::unique_ptr<Workers> workers_;
};

TEST_F(ClientSequencesTest, SyncCapture) {
  Open(Family::kCapture, "primary-capture");
  Run({
      // command                  queued status bytes state   frames starts stops
      {Status(), 0, 0, 0, State::STANDBY, 0, 0, 0},
      {Burst(480), 0, -38, 0, State::STANDBY, 0, 0, 0},
      // Capture starts the stream and its route at `start`.
      {Start(), 0, 0, 0, State::IDLE, 0, 1, 0},
      {Burst(480), 0, 0, 480, State::ACTIVE, 120, 1, 0},
      {Drain(DrainMode::DRAIN_ALL), 0, -22, 0, State::ACTIVE, 120, 1, 0},
      {Drain(DrainMode::DRAIN_UNSPECIFIED), 0, 0, 0, State::DRAINING, 120, 1, 0},
      // Draining: bursts move nothing.
      {Burst(480), 0, 0, 0, State::DRAINING, 120, 1, 0},
      {Start(), 0, 0, 0, State::ACTIVE, 120, 1, 0},
      {Burst(960), 0, 0, 960, State::ACTIVE, 360, 1, 0},
      {Pause(), 0, 0, 0, State::PAUSED, 360, 1, 0},
      {Burst(480), 0, 0, 480, State::ACTIVE, 480, 1, 0},
      {Standby(), 0, -38, 0, State::ACTIVE, 480, 1, 0},
      {Pause(), 0, 0, 0, State::PAUSED, 480, 1, 0},
      {Flush(), 0, 0, 0, State::STANDBY, 480, 1, 1},
      {Flush(), 0, -38, 0, State::STANDBY, 480, 1, 1},
      // Standby from IDLE does not leave the capture device running.
      {Start(), 0, 0, 0, State::IDLE, 480, 2, 1},
      {Standby(), 0, 0, 0, State::STANDBY, 480, 2, 2},
  });
  EXPECT_EQ(manager_.States(),
            (std::vector<State>{State::IDLE, State::ACTIVE, State::DRAINING, State::ACTIVE,
                                State::PAUSED, State::ACTIVE, State::PAUSED, State::STANDBY,
                                State::IDLE, State::STANDBY}));
}

TEST_F(ClientSequencesTest, SyncPlayback) {
  Open(Family::kPlayback, "primary-playback");
  Run({
      // command                            queued status bytes state  frames starts stops
      {Status(), 0, 0, 0, State::STANDBY, 0, 0, 0},
      // A burst before start discards what was queued.
      {Burst(960), 960, 0, 0, State::PAUSED, 0, 0, 0},
      {Start(), 0, 0, 0, State::ACTIVE, 0, 1, 0},
      {Burst(960), 960, 0, 960, State::ACTIVE, 240, 1, 0},
      {Drain(DrainMode::DRAIN_UNSPECIFIED), 0, -22, 0, State::ACTIVE, 240, 1, 0},
      {Drain(DrainMode::DRAIN_ALL), 0, 0, 0, State::IDLE, 240, 1, 1},
      {Standby(), 0, 0, 0, State::STANDBY, 240, 1, 1},
      // `start` alone does not bring the route up; the first burst does.
      {Start(), 0, 0, 0, State::IDLE, 240, 1, 1},
      {Burst(960), 960, 0, 960, State::ACTIVE, 480, 2, 1},
      {Burst(480), 480, 0, 480, State::ACTIVE, 600, 2, 1},
      {Pause(), 0, 0, 0, State::PAUSED, 600, 2, 2},
      {Burst(960), 960, 0, 0, State::PAUSED, 600, 2, 2},
      {Flush(), 480, 0, 480, State::IDLE, 600, 2, 2},
      {Drain(DrainMode::DRAIN_ALL), 0, -38, 0, State::IDLE, 600, 2, 2},
      {Burst(960), 960, 0, 960, State::ACTIVE, 840, 3, 2},
      {Drain(DrainMode::DRAIN_EARLY_NOTIFY), 0, 0, 0, State::IDLE, 840, 3, 3},
      {Pause(), 0, -38, 0, State::IDLE, 840, 3, 3},
  });
}

TEST_F(ClientSequencesTest, AsyncPlayback) {
  Open(Family::kAsyncPlayback, "compress-offload-playback");
  constexpr auto kHold = DrainHold::kHold;
  constexpr auto kRelease = DrainHold::kRelease;
  Run({
      // command                  queued status bytes state  frames starts stops accept drain cb
      {Start(), 0, 0, 0, State::IDLE, 0, 1, 0},
      {Burst(960), 960, 0, 960, State::ACTIVE, 240, 1, 0},
      // The driver takes a quarter: the async worker waits for buffer space,
      // the client hears TransferReady and the next reply is ACTIVE again.
      {Burst(960), 960, 0, 240, State::TRANSFERRING, 300, 1, 0, 240, {}, 1},
      {Status(), 0, 0, 0, State::ACTIVE, 300, 1, 0, 0, {}, 1},
      {Drain(DrainMode::DRAIN_UNSPECIFIED), 0, -22, 0, State::ACTIVE, 300, 1, 0, 0, {}, 1},
      // Drain completes in the async worker: DrainReady, then IDLE.
      {Drain(DrainMode::DRAIN_ALL), 0, 0, 0, State::DRAINING, 300, 1, 0, 0, {}, 2},
      {Status(), 0, 0, 0, State::IDLE, 300, 1, 0, 0, {}, 2},
      {Burst(960), 960, 0, 960, State::ACTIVE, 540, 1, 0, 0, {}, 2},
      {Pause(), 0, 0, 0, State::PAUSED, 540, 1, 0, 0, {}, 2},
      {Burst(960), 960, 0, 0, State::PAUSED, 540, 1, 0, 0, {}, 2},
      {Start(), 0, 0, 0, State::ACTIVE, 540, 1, 0, 0, {}, 2},
      // The driver's wait for buffer space blocks: the stream stays
      // TRANSFERRING and refuses bursts, discarding their data.
      {Burst(960), 960, 0, 480, State::TRANSFERRING, 660, 1, 0, 480, kHold, 2},
      {Burst(960), 960, -38, 0, State::TRANSFERRING, 660, 1, 0, 0, {}, 2},
      {Pause(), 0, 0, 0, State::TRANSFER_PAUSED, 660, 1, 0, 0, {}, 2},
      {Flush(), 480, 0, 480, State::IDLE, 660, 1, 0, 0, {}, 2},
      // The late TransferReady does not move IDLE.
      {Status(), 0, 0, 0, State::IDLE, 660, 1, 0, 0, kRelease, 3},
      {Status(), 0, 0, 0, State::IDLE, 660, 1, 0, 0, {}, 3},
      {Standby(), 0, 0, 0, State::STANDBY, 660, 1, 1, 0, {}, 3},
      // A burst in STANDBY discards the data and starts the stream.
      {Burst(960), 960, 0, 0, State::PAUSED, 660, 2, 1, 0, {}, 3},
      {Flush(), 0, 0, 0, State::IDLE, 660, 2, 1, 0, {}, 3},
  });
  EXPECT_EQ(callback_->transfer_ready(), 2);
  EXPECT_EQ(callback_->drain_ready(), 1);
  EXPECT_EQ(callback_->error(), 0);
}

TEST_F(ClientSequencesTest, AsyncDrainPausedAndResumed) {
  Open(Family::kAsyncPlayback, "compress-offload-playback");
  constexpr auto kHold = DrainHold::kHold;
  constexpr auto kRelease = DrainHold::kRelease;
  Run({
      // command                  queued status bytes state  frames starts stops accept drain cb
      {Start(), 0, 0, 0, State::IDLE, 0, 1, 0},
      {Burst(960), 960, 0, 960, State::ACTIVE, 240, 1, 0},
      // The early-notify drain blocks in the driver until released.
      {Drain(DrainMode::DRAIN_EARLY_NOTIFY), 0, 0, 0, State::DRAINING, 240, 1, 0, 0, kHold, 0},
      {Pause(), 0, 0, 0, State::DRAIN_PAUSED, 240, 1, 0, 0, {}, 0},
      {Start(), 0, 0, 0, State::DRAINING, 240, 1, 0, 0, kRelease, 2},
      {Status(), 0, 0, 0, State::IDLE, 240, 1, 0, 0, {}, 2},
  });
  EXPECT_EQ(callback_->drain_ready(), 2);
}

TEST_F(ClientSequencesTest, AsyncDriverFailureEndsInErrorState) {
  Open(Family::kAsyncPlayback, "compress-offload-playback");
  drain_.SetResult(audio::DrainInterface::kFailed);
  platform::testing::LogCapture logs;
  Run({
      // command                  queued status bytes state  frames starts stops accept drain cb
      {Start(), 0, 0, 0, State::IDLE, 0, 1, 0},
      {Burst(960), 960, 0, 240, State::TRANSFERRING, 60, 1, 0, 240, {}, 1},
      // The failed wait stops the stream; every command is then refused.
      {Status(), 0, 0, 0, State::ERROR, 60, 1, 1, 0, {}, 1},
      {Start(), 0, -38, 0, State::ERROR, 60, 1, 1, 0, {}, 1},
      {Burst(960), 0, -38, 0, State::ERROR, 60, 1, 1, 0, {}, 1},
  });
  EXPECT_EQ(callback_->error(), 1);
  EXPECT_TRUE(logs.Contains("because of AsyncDone::kError"));
}

TEST_F(ClientSequencesTest, RepliesCarryTheLatencyOfTheLinkedRoutes) {
  router_.latencies = {{{kPortConfigId, 7}, 20}, {{kPortConfigId, 8}, 35}};
  Open(Family::kPlayback, "deep-buffer-playback");
  EXPECT_EQ(Call(Start()).latencyMs, -1);
  const std::vector<int8_t> bytes(960, 1);
  ASSERT_TRUE(data().write(bytes.data(), bytes.size()));
  EXPECT_EQ(Call(Burst(960)).latencyMs, -1);  // routing not known yet

  workers_->SetLinkedConfigIds({7, 8});
  int32_t latency = -1;
  for (int i = 0; i < 500 && latency != 35; ++i) {
    if (i > 0) std::this_thread::sleep_for(2ms);
    latency = Call(Status()).latencyMs;
  }
  EXPECT_EQ(latency, 35);
  EXPECT_EQ(driver_->latency, 35);  // deep buffer needs A/V sync
  // Stopping forgets the linked routes but keeps the last latency.
  EXPECT_EQ(Call(Pause()).state, State::PAUSED);
  EXPECT_EQ(Call(Status()).latencyMs, 35);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
