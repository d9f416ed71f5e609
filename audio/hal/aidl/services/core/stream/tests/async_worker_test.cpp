/*
 * Checks AsyncWorker as the link between a command writer and a client: WriteCommand hands a
 * command to the worker's thread, the thread asks the drain interface, and the answer becomes a
 * result for GetResult and, depending on command and answer, a client callback. The fake drain
 * interface lets a test choose the answer or hold the thread inside the call. As the work happens
 * on another thread, tests wait for a callback, a log line or a dump text before they compare
 * counters. After an error the worker drops later commands, so the error cases build their own
 * workers.
 */
#include "audio/hal/aidl/services/core/stream/async_worker.h"

#include <android/binder_interface_utils.h>
#include <cutils/trace.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "audio/hal/aidl/services/core/stream/testing/fake_drain_interface.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/trace/testing/trace_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using AsyncCommand = AsyncWorker::AsyncCommand;
using audio::DrainInterface;
using testing::FakeDrainInterface;
using testing::FakeStreamCallback;

constexpr AsyncWorker::Timing kShortTiming{std::chrono::milliseconds(2000),
                                           std::chrono::milliseconds(0)};

class AsyncWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both wake lock files exist before the worker is made, so its lock writes land where the test
    // can read them back.
    root_.WriteFile("/sys/power/wake_lock", "");
    root_.WriteFile("/sys/power/wake_unlock", "");
    callback_ = ndk::SharedRefBase::make<FakeStreamCallback>();
    worker_ = std::make_unique<AsyncWorker>("compress-offload-playback", &drain_, callback_,
                                            kShortTiming);
  }
  // The worker ends while `drain_` and `root_`, which its thread may be using, still exist.
  void TearDown() override { worker_.reset(); }

  // Result of one command, once the client got its notification (the result
  // is queued before the client is told).
  AsyncDone Run(AsyncCommand command, int expected_notifications) {
    // The callback's counters add up over the whole test, so the target is relative: after 3
    // earlier notifications and 1 expected, it waits for 4. With 0 expected there would be no
    // wait, and GetResult could run too early.
    const int before = callback_->transfer_ready() + callback_->error() + callback_->drain_ready();
    worker_->WriteCommand(command);
    EXPECT_TRUE(callback_->WaitForTotal(before + expected_notifications));
    return worker_->GetResult();
  }

  platform::testing::TempRoot root_;
  FakeDrainInterface drain_;
  std::shared_ptr<FakeStreamCallback> callback_;
  std::unique_ptr<AsyncWorker> worker_;
};

TEST_F(AsyncWorkerTest, NameAndTexts) {
  EXPECT_EQ("aw-compress-offload-playback", worker_->name());
  EXPECT_EQ(-16, worker_->priority());
  EXPECT_EQ("AsyncCommand::kWaitForEndOfStream",
            AsyncWorker::ToString(AsyncCommand::kWaitForEndOfStream));
  // A value without an enumerator gets a text too, so logs and dumps can print it.
  EXPECT_EQ("Unknown", AsyncWorker::ToString(static_cast<AsyncCommand>(9)));
  EXPECT_EQ("AsyncDone::kPartialDrainDone", AsyncWorker::ToString(AsyncDone::kPartialDrainDone));
  EXPECT_EQ("Unknown", AsyncWorker::ToString(static_cast<AsyncDone>(-1)));
  // With nothing queued GetResult returns at once instead of blocking; the thread has not even
  // been started here.
  EXPECT_EQ(AsyncDone::kNothingDone, worker_->GetResult());
}

// Each command's driver answer maps to a result and a client notification.
TEST_F(AsyncWorkerTest, EachCommandIsATraceSectionNamedAfterIt) {
  ASSERT_TRUE(worker_->Start());
  drain_.SetResult(DrainInterface::kDone);
  // Run waits for each command's notification before the next is written, which fixes the order of
  // the two sections.
  platform::testing::TraceCapture trace(ATRACE_TAG_HAL);
  EXPECT_EQ(AsyncDone::kWaitForBufferDone, Run(AsyncCommand::kWaitForBuffer, 1));
  EXPECT_EQ(AsyncDone::kDrainDone, Run(AsyncCommand::kDrain, 1));
  EXPECT_EQ(trace.Sections(),
            (std::vector<std::string>{"AsyncCommand::kWaitForBuffer", "AsyncCommand::kDrain"}));
}

TEST_F(AsyncWorkerTest, DriverResultsMapToResultsAndNotifications) {
  enum Notify { kNone, kTransfer, kDrainReady };
  struct Row {
    AsyncCommand command;
    int32_t driver_result;
    AsyncDone done;
    Notify notify;
  };
  // A pause means different things by command: a wait for buffer space still reports transfer
  // ready, while a partial drain or end-of-stream wait finishes without telling the client. A
  // paused kDrain is an error and has its row in the next test.
  const Row rows[] = {
      {AsyncCommand::kWaitForBuffer, DrainInterface::kDone, AsyncDone::kWaitForBufferDone,
       kTransfer},
      {AsyncCommand::kWaitForBuffer, DrainInterface::kPaused, AsyncDone::kWaitForBufferDone,
       kTransfer},
      {AsyncCommand::kPartialDrain, DrainInterface::kDone, AsyncDone::kPartialDrainDone,
       kDrainReady},
      {AsyncCommand::kPartialDrain, DrainInterface::kPaused, AsyncDone::kNothingDone, kNone},
      {AsyncCommand::kWaitForEndOfStream, DrainInterface::kDone,
       AsyncDone::kWaitForEndOfStreamDone, kDrainReady},
      {AsyncCommand::kWaitForEndOfStream, DrainInterface::kPaused, AsyncDone::kNothingDone,
       kNone},
      {AsyncCommand::kDrain, DrainInterface::kDone, AsyncDone::kDrainDone, kDrainReady},
  };
  ASSERT_TRUE(worker_->Start());
  for (const Row& row : rows) {
    SCOPED_TRACE(AsyncWorker::ToString(row.command) + " answered " +
                 std::to_string(row.driver_result));
    drain_.SetResult(row.driver_result);
    // One worker serves all rows, so each row compares against the counts before its command.
    const int calls = drain_.calls();
    const int transfer = callback_->transfer_ready();
    const int drain_ready = callback_->drain_ready();
    if (row.notify == kNone) {
      worker_->WriteCommand(row.command);
      // No notification: the kNothingDone result is still queued for the
      // command worker; wait until it shows in the dump, then collect it.
      bool queued = false;
      // The dump only looks at the result queue, so polling it does not take the result away.
      // About two seconds at most.
      for (int i = 0; i < 2000 && !queued; ++i) {
        queued = worker_->ToYaml().find("AsyncDone::kNothingDone") != std::string::npos;
        if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(queued);
      EXPECT_EQ(AsyncDone::kNothingDone, worker_->GetResult());
      // GetResult answers kNothingDone for an empty queue as well, so its value alone proves
      // little. The text leaving the dump shows that a queued result was really taken.
      EXPECT_EQ(std::string::npos, worker_->ToYaml().find("AsyncDone::kNothingDone"));
    } else {
      EXPECT_EQ(row.done, Run(row.command, 1));
    }
    EXPECT_EQ(calls + 1, drain_.calls());
    EXPECT_EQ(transfer + (row.notify == kTransfer ? 1 : 0), callback_->transfer_ready());
    EXPECT_EQ(drain_ready + (row.notify == kDrainReady ? 1 : 0), callback_->drain_ready());
    EXPECT_EQ(0, callback_->error());
  }
}

TEST_F(AsyncWorkerTest, FailedWaitReportsErrorOnceAndDropsLaterCommands) {
  struct Row {
    AsyncCommand command;
    int32_t driver_result;
  };
  // kPaused fails a full drain although it ends a partial one quietly, and an answer of 7 is an
  // error as well. In the kError row the driver is never asked, so its kDone has no effect.
  const Row rows[] = {
      {AsyncCommand::kWaitForBuffer, DrainInterface::kFailed},
      {AsyncCommand::kPartialDrain, DrainInterface::kFailed},
      {AsyncCommand::kWaitForEndOfStream, 7},
      {AsyncCommand::kDrain, DrainInterface::kPaused},
      {AsyncCommand::kError, DrainInterface::kDone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(AsyncWorker::ToString(row.command));
    // An error is final for a worker, so each row needs a fresh one. The worker is declared last
    // and thus destroyed before the drain interface it points to.
    auto callback = ndk::SharedRefBase::make<FakeStreamCallback>();
    FakeDrainInterface drain;
    drain.SetResult(row.driver_result);
    AsyncWorker worker("offload", &drain, callback, kShortTiming);
    ASSERT_TRUE(worker.Start());
    worker.WriteCommand(row.command);
    ASSERT_TRUE(callback->WaitForTotal(1));
    EXPECT_EQ(1, callback->error());
    EXPECT_EQ(AsyncDone::kError, worker.GetResult());
    EXPECT_EQ(row.command == AsyncCommand::kError ? 0 : 1, drain.calls());

    platform::testing::LogCapture capture;
    const int calls = drain.calls();
    worker.WriteCommand(AsyncCommand::kWaitForBuffer);
    // A dropped command gives neither a callback nor a result; the log line is the only sign that
    // the thread has handled it.
    for (int i = 0; i < 1000 && !capture.Contains("drop command AsyncCommand::kWaitForBuffer, "
                                                  "since has reported an error");
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(capture.Contains(
        "drop command AsyncCommand::kWaitForBuffer, since has reported an error"));
    // Stopping first rules out a late driver call or callback after the checks.
    worker.Stop();
    EXPECT_EQ(calls, drain.calls());
    EXPECT_EQ(1, callback->error());
    EXPECT_EQ(0, callback->transfer_ready());
    // The first error was collected above, and the dropped command adds no second one.
    EXPECT_EQ(AsyncDone::kNothingDone, worker.GetResult());
  }
}

TEST_F(AsyncWorkerTest, WithoutDrainInterfaceCommandsFail) {
  auto callback = ndk::SharedRefBase::make<FakeStreamCallback>();
  AsyncWorker worker("offload", nullptr, callback, kShortTiming);
  ASSERT_TRUE(worker.Start());
  // A missing drain interface takes the same path as a failed wait: one error callback and a
  // kError result.
  worker.WriteCommand(AsyncCommand::kDrain);
  ASSERT_TRUE(callback->WaitForTotal(1));
  EXPECT_EQ(1, callback->error());
  EXPECT_EQ(AsyncDone::kError, worker.GetResult());
}

// The wake lock is held while playing, except while the thread blocks in the driver.
TEST_F(AsyncWorkerTest, WakeLockFollowsPlayingAndIsReleasedWhileBlocked) {
  EXPECT_FALSE(worker_->IsWakeLockHeld());
  // The lock follows the playing flag at once, even before the thread is started.
  worker_->SetIsPlaying(true);
  EXPECT_TRUE(worker_->IsWakeLockHeld());
  std::string text;
  ASSERT_TRUE(platform::ReadPathToString("/sys/power/wake_lock", &text));
  EXPECT_EQ("aw-compress-offload-playback", text);

  ASSERT_TRUE(worker_->Start());
  // Hold must precede the command, or the driver could answer before the test looks.
  // WaitUntilBlocked then makes sure the thread is inside the call.
  drain_.Hold();
  worker_->WriteCommand(AsyncCommand::kDrain);
  ASSERT_TRUE(drain_.WaitUntilBlocked());
  EXPECT_FALSE(worker_->IsWakeLockHeld());
  const std::string yaml = worker_->ToYaml();
  EXPECT_NE(std::string::npos, yaml.find("Should hold wake lock: false")) << yaml;
  EXPECT_TRUE(platform::testing::ParsesAsYaml(yaml));
  drain_.Release();
  ASSERT_TRUE(callback_->WaitForTotal(1));
  // There is no polling here, so the worker has to take the lock again before it notifies the
  // client.
  EXPECT_TRUE(worker_->IsWakeLockHeld());

  worker_->SetIsPlaying(false);
  EXPECT_FALSE(worker_->IsWakeLockHeld());
}

// Stop returns while the thread waits for commands.
TEST_F(AsyncWorkerTest, StopEndsAnIdleThread) {
  ASSERT_TRUE(worker_->Start());
  // No command was written, so Stop itself has to wake the thread.
  worker_->Stop();
  EXPECT_FALSE(worker_->IsRunning());
}

// A command nobody takes is warned about and stays queued (seen in the dump).
TEST_F(AsyncWorkerTest, UntakenCommandIsWarnedAboutAndStaysQueued) {
  // This worker is not started, so WriteCommand runs into its full timeout; 5 ms keeps that short.
  AsyncWorker worker("offload", &drain_, callback_,
                     {std::chrono::milliseconds(5), std::chrono::milliseconds(0)});
  platform::testing::LogCapture capture;
  worker.WriteCommand(AsyncCommand::kPartialDrain);
  EXPECT_TRUE(capture.Contains("WriteCommand: command queue is not empty after 5 ms",
                               android::base::WARNING, "ASvc::AsyncWorker"));

  std::stringstream out;
  utils::dumpsys::DumpsysInfo info{out.rdbuf(), 0, {}};
  worker.Dump(info);
  const std::string dump = out.str();
  EXPECT_NE(std::string::npos, dump.find("Async Command Worker:")) << dump;
  EXPECT_NE(std::string::npos, dump.find("Pending commands: AsyncCommand::kPartialDrain"))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("Is playing: false")) << dump;
  // This flag is separate from playing: it is true although nothing plays, and turns false while
  // the thread blocks in the driver.
  EXPECT_NE(std::string::npos, dump.find("Should hold wake lock: true")) << dump;

  // Started later, the thread serves it.
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(callback_->WaitForTotal(1));
  EXPECT_EQ(1, callback_->drain_ready());
  EXPECT_EQ(AsyncDone::kPartialDrainDone, worker.GetResult());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
