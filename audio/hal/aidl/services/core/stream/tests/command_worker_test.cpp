/*
 * Plays the client of a playback command worker over its real message queues and checks the
 * replies, the stream states and the calls that reach the fake driver, router and manager.
 * SetUpWorker builds the queues, the stream and the worker, puts the worker in standby and starts
 * its thread. Tests then send commands through Call, Send or BurstWithData. Reading a reply shows
 * that the worker has handled the command, so counters are mostly checked after one; effects that
 * come without a reply are polled for or checked after Stop.
 */
#include "audio/hal/aidl/services/core/stream/command_worker.h"

#include <cutils/trace.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "audio/hal/aidl/services/core/stream/stream_out_async_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_sync_states.h"
#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_counting_driver.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_router.h"
#include "audio/hal/aidl/services/core/stream/testing/stream_client.h"
#include "platform/logcapture/log_capture.h"
#include "platform/trace/testing/trace_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using namespace std::chrono_literals;
using StreamDescriptor = CommandWorker::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;
using Tag = Command::Tag;
using FakeDriver = testing::FakeCountingDriver;
using testing::kReplyTimeoutNs;

constexpr int kFrameSize = FakeDriver::kFrameSize;
constexpr int kFrames = FakeDriver::kFrames;
// Capacity of the data queue, and so the largest burst a client may announce: exactly this many
// bytes are accepted, one more is refused.
constexpr int kQueueBytes = kFrameSize * kFrames;

// Scripted async worker: a test queues the results to hand out and reads back the requests it was
// sent. The command worker calls it from its own thread, so both vectors are touched only under
// the mutex.
class FakeAsyncWorker : public AsyncWorkerControl {
 public:
  AsyncDone TakeAsyncDone() override {
    std::lock_guard lock(mutex);
    // An empty script answers kNothingDone, so the worker may ask any number of times without
    // changing the test.
    if (results.empty()) return AsyncDone::kNothingDone;
    AsyncDone done = results.front();
    // Each result is handed out once, in the order the test listed them.
    results.erase(results.begin());
    return done;
  }
  void Send(Request request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
  }
  void SetIsPlaying(bool is_playing) override { playing = is_playing; }

  std::mutex mutex;
  std::vector<AsyncDone> results;
  std::vector<Request> requests;
  // Atomic because SetIsPlaying does not take the mutex.
  std::atomic<bool> playing = false;
};

// A playback stream served by a running command worker; the test is the
// client on the other side of the real queues.
class CommandWorkerTest : public ::testing::Test {
 protected:
  // Builds everything and leaves the worker running in STANDBY. An mmap stream gets only command
  // and reply queues; a PCM stream also gets a data queue. It returns void because the ASSERT
  // macros can only be used in void functions.
  void SetUpWorker(bool mmap) {
    if (mmap) {
      queues_.InitializeCommandReplyQueues(kFrameSize, kFrames);
    } else {
      ASSERT_TRUE(queues_.InitializeMessageQueues(kFrameSize, kFrames));
    }
    auto driver = std::make_unique<FakeDriver>();
    // Taken before ownership moves into the stream; the pointer is good for as long as stream_
    // lives.
    driver_ = driver.get();
    stream_ = std::make_unique<audio::OutputStream>("primary-playback", std::move(driver));
    // The id the router must later be given; PlaybackCycleOverTheQueues looks for 42 in last_id.
    stream_->set_port_config_id(42);
    worker_ = std::make_unique<CommandWorker>(queues_, *stream_, router_, manager_, 0);
    // Has to be in place before Start, since the worker answers its very first command from this
    // state.
    worker_->SetCurrentState(std::make_unique<StreamOutStandbyState>(*worker_));
    std::unique_ptr<BurstCommand> burst;
    // Without a data queue there is nothing for a burst command to read, so an mmap worker is
    // initialized with a null one.
    if (!mmap) {
      burst = std::make_unique<OutputBurstCommand>(*stream_, queues_.data_queue(), nullptr);
    }
    ASSERT_TRUE(worker_->Initialize(std::move(burst)));
    ASSERT_TRUE(worker_->Start());
  }
  // Moves a playback stream to IDLE, where bursts are played.
  void StartCommand() { ASSERT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE); }
  // worker_ is still null if setup gave up early. Tests that stop the worker themselves come
  // through here too, so Stop must accept a second call.
  void TearDown() override {
    if (worker_ != nullptr) worker_->Stop();
  }

  // Sends without reading a reply, for commands that get none or whose reply is left in the queue
  // on purpose.
  void Send(const Command& command) {
    ASSERT_TRUE(queues_.command_queue()->writeBlocking(&command, 1, kReplyTimeoutNs));
  }
  Reply Call(const Command& command) {
    return testing::CallCommand(queues_, command);
  }
  // Writes the data before the command that announces it, so the bytes are already there when the
  // worker handles the burst. It uses EXPECT because a function that returns a value cannot use
  // ASSERT.
  Reply BurstWithData(int bytes) {
    std::vector<int8_t> data(bytes, 1);
    EXPECT_TRUE(queues_.data_queue()->write(data.data(), data.size()));
    return Call(Command::make<Tag::burst>(bytes));
  }

  // The order of these members matters: they are destroyed in reverse, so worker_ goes first,
  // while the queues, stream, router and manager it was built with still exist.
  Queues queues_;
  FakeDriver* driver_ = nullptr;
  std::unique_ptr<audio::Stream> stream_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  FakeAsyncWorker async_;  // outlives the worker thread
  std::unique_ptr<CommandWorker> worker_;
};

TEST_F(CommandWorkerTest, PlaybackCycleOverTheQueues) {
  SetUpWorker(false);
  EXPECT_EQ(worker_->name(), "cw-primary-playback");
  EXPECT_EQ(worker_->priority(), -16);

  struct Step {
    Command command;
    int status;
    // Both the size sent with a burst and the fmqByteCount expected back; 0 for the other
    // commands.
    int bytes;
    State state;
  };
  const Step steps[] = {
      {Command::make<Tag::getStatus>(), 0, 0, State::STANDBY},
      {Command::make<Tag::start>(), 0, 0, State::IDLE},
      {Command::make<Tag::burst>(960), 0, 960, State::ACTIVE},
      {Command::make<Tag::pause>(), 0, 0, State::PAUSED},
      {Command::make<Tag::flush>(), 0, 0, State::IDLE},
      {Command::make<Tag::standby>(), 0, 0, State::STANDBY},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command.toString());
    // Only a burst needs data in the queue first, the other commands go out as they are.
    Reply reply = step.command.getTag() == Tag::burst ? BurstWithData(step.bytes)
                                                      : Call(step.command);
    EXPECT_EQ(reply.status, step.status);
    EXPECT_EQ(reply.fmqByteCount, step.bytes);
    EXPECT_EQ(reply.state, step.state);
    EXPECT_EQ(reply.latencyMs, -1);
    EXPECT_EQ(reply.hardware.frames, -1);
    EXPECT_EQ(reply.hardware.timeNs, -1);
  }
  EXPECT_EQ(driver_->written, 960);
  EXPECT_EQ(driver_->starts, 1);
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(router_.last_id, 42);
  EXPECT_EQ(router_.activations, 1);
  EXPECT_EQ(router_.deactivations, 1);
  // Back at -1 once an activation is over; the tests with failing starts and activations expect
  // the same.
  EXPECT_EQ(router_.activating_id, -1);
  EXPECT_EQ(manager_.started, 1);
  EXPECT_EQ(manager_.stopped, 1);
  // The worker is still running and reports its states from its own thread.
  std::lock_guard lock(manager_.mutex);
  // Six commands give five entries: getStatus changes no state, and the STANDBY set during setup
  // is not reported.
  EXPECT_EQ(manager_.states, (std::vector<State>{State::IDLE, State::ACTIVE, State::PAUSED,
                                                 State::IDLE, State::STANDBY}));
}

TEST_F(CommandWorkerTest, BurstsStartsAndStopsAreTraced) {
  SetUpWorker(false);
  // Opened after setup, so that it records the three commands below. Each worker section must be
  // followed by the stream call it makes, and the exact list also rules out a second start or
  // stop.
  platform::testing::TraceCapture trace(ATRACE_TAG_AUDIO);
  StartCommand();
  ASSERT_EQ(BurstWithData(960).status, 0);
  ASSERT_EQ(Call(Command::make<Tag::pause>()).status, 0);
  EXPECT_EQ(trace.Sections(),
            (std::vector<std::string>{"CommandWorker::StartStream", "Stream::Start",
                                      "CommandWorker::Burst", "Stream::Burst",
                                      "CommandWorker::StopStream", "Stream::Stop"}));
}

TEST_F(CommandWorkerTest, BadBurstSizesAreRefusedWithoutTouchingTheDriver) {
  SetUpWorker(false);
  ASSERT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE);
  // A negative size, one byte over the capacity, and the largest int. No data is written for them,
  // so the refusal has to come from the announced size alone.
  for (int bytes : {-1, kQueueBytes + 1, 0x7fffffff}) {
    SCOPED_TRACE(bytes);
    Reply reply = Call(Command::make<Tag::burst>(bytes));
    EXPECT_EQ(reply.status, -22);
    EXPECT_EQ(reply.fmqByteCount, 0);
  }
  EXPECT_EQ(driver_->written, 0);
  // The limit itself is allowed, and the refused bursts have not upset the worker.
  EXPECT_EQ(BurstWithData(kQueueBytes).fmqByteCount, kQueueBytes);
}

TEST_F(CommandWorkerTest, ExitCodesFromTheClient) {
  SetUpWorker(false);
  platform::testing::LogCapture logs;
  // Code 0 from a client is answered with an error and does not end the worker: the state stays
  // STANDBY and the commands below are still served.
  Reply reply = Call(Command::make<Tag::halReservedExit>(0));
  EXPECT_EQ(reply.status, -22);
  EXPECT_EQ(reply.state, State::STANDBY);
  // An unknown code gets no reply: the next reply read is getStatus's.
  Send(Command::make<Tag::halReservedExit>(7));
  reply = Call(Command::make<Tag::getStatus>());
  EXPECT_EQ(reply.status, 0);
  // Two commands were sent since the last reply and one reply was read; an empty queue shows that
  // the unknown code produced none.
  EXPECT_EQ(queues_.reply_queue()->availableToRead(), 0u);
  EXPECT_TRUE(logs.Contains("cw-primary-playback: invalid exit code"));
}

TEST_F(CommandWorkerTest, StopWakesTheWorkerWithoutWritingTheCommandQueue) {
  SetUpWorker(false);
  StartCommand();
  ASSERT_EQ(BurstWithData(480).status, 0);
  ASSERT_EQ(driver_->starts, 1);
  // The worker has no command to handle at this point, so Stop itself has to wake it. Ending the
  // thread must also stop the running driver and deactivate the route.
  worker_->Stop();
  EXPECT_FALSE(worker_->IsRunning());
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(router_.deactivations, 1);
  // A wake-up sent as a command could be left behind here for the next reader.
  EXPECT_EQ(queues_.command_queue()->availableToRead(), 0u);
}

TEST_F(CommandWorkerTest, ClientThatStopsReadingRepliesDoesNotHoldUpStop) {
  SetUpWorker(false);
  // The first reply fills the one-slot reply queue; the worker then waits
  // to write the second one.
  Send(Command::make<Tag::getStatus>());
  Send(Command::make<Tag::getStatus>());
  while (queues_.command_queue()->availableToRead() != 0) std::this_thread::yield();
  // An empty command queue means that both commands were taken, so the worker is at its second
  // reply, which nobody will read. Stop has to end that wait too.
  worker_->Stop();
  EXPECT_FALSE(worker_->IsRunning());
}

TEST_F(CommandWorkerTest, OfflineMmapStreamStopsAndReportsInvalidOperation) {
  SetUpWorker(true);
  EXPECT_EQ(worker_->priority(), -19);
  ASSERT_EQ(Call(Command::make<Tag::start>()).status, 0);
  // Called directly to make sure that the driver is running before the subsystem goes offline.
  ASSERT_TRUE(worker_->StartStreamAndActivateRoute());
  ASSERT_EQ(driver_->starts, 1);
  // Nothing answers the offline notice; the stream is stopped by the worker.
  worker_->SetIsSubsystemOnline(false);
  // No command is sent, so there is no reply to wait for; this polls for about a second at most.
  for (int i = 0; i < 500 && driver_->stops == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(queues_.command_queue()->availableToRead(), 0u);
  // The offline notice must leave neither a command nor a reply in the queues, so this one call
  // gets its own reply, with the invalid operation status.
  Reply reply = Call(Command::make<Tag::getStatus>());
  EXPECT_EQ(reply.status, -38);
  EXPECT_EQ(queues_.reply_queue()->availableToRead(), 0u);
}

TEST_F(CommandWorkerTest, OfflinePcmStreamDropsBurstsButKeepsTiming) {
  SetUpWorker(false);
  StartCommand();
  ASSERT_EQ(BurstWithData(480).fmqByteCount, 480);
  ASSERT_EQ(driver_->starts, 1);
  worker_->SetIsSubsystemOnline(false);
  // Unlike the mmap stream, an offline PCM stream keeps answering with status 0.
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).status, 0);
  Reply reply = BurstWithData(960);
  EXPECT_EQ(reply.status, 0);
  // The client is told that all 960 bytes were taken, yet written stays at the 480 from before and
  // the 960 are counted as dropped. The driver is stopped once and not started again.
  EXPECT_EQ(reply.fmqByteCount, 960);
  EXPECT_EQ(driver_->stops, 1);
  EXPECT_EQ(driver_->starts, 1);
  EXPECT_EQ(driver_->written, 480);
  EXPECT_EQ(driver_->dropped, 960);
}

TEST_F(CommandWorkerTest, FailedBurstWhileRoutingWaitsForTheRouter) {
  SetUpWorker(false);
  StartCommand();
  // Much longer than the 20 ms the router thread needs, so the wait ends through
  // SetIsRouting(false) and not by running out.
  worker_->set_routing_wait_for_testing(10s);
  ASSERT_EQ(BurstWithData(480).status, 0);
  // The driver keeps failing to the end of the test; even so the burst is answered with 0 and the
  // stream is not stopped.
  driver_->write_result = -5;
  // Set before the thread is created, so that its SetIsRouting(false) cannot come first.
  worker_->SetIsRouting(true);
  std::thread router([this] {
    std::this_thread::sleep_for(20ms);
    worker_->SetIsRouting(false);
  });
  Reply reply = BurstWithData(480);
  // Joined before the test can return, because destroying a joinable std::thread ends the process.
  router.join();
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(driver_->stops, 0);
  EXPECT_TRUE(worker_->started());
}

TEST_F(CommandWorkerTest, FailedBurstAfterTheRoutingWaitRestarts) {
  SetUpWorker(false);
  StartCommand();
  platform::testing::LogCapture logs;
  worker_->set_routing_wait_for_testing(10ms);
  ASSERT_EQ(BurstWithData(480).status, 0);
  driver_->write_result = -5;
  // Never cleared in this test, so the 10 ms wait runs out and the worker falls back to stopping
  // the driver.
  worker_->SetIsRouting(true);
  // The client does not see the failure: the reply status is still 0, and only the log and the
  // stop count show it.
  EXPECT_EQ(BurstWithData(480).status, 0);
  EXPECT_TRUE(logs.Contains("the paths are switching, wait for routing completion"));
  EXPECT_TRUE(logs.Contains("cw-primary-playback: the paths are switching, wait for routing "
                            "completion"));
  EXPECT_TRUE(logs.Contains("Burst: failed to burst, restarting", android::base::WARNING,
                            "ASvc::CommandWorker"));
  EXPECT_EQ(driver_->stops, 1);
  driver_->write_result = 0;
  // The burst after the failed one starts the driver again by itself, with no start command, which
  // makes two starts in all.
  EXPECT_EQ(BurstWithData(480).fmqByteCount, 480);
  EXPECT_EQ(driver_->starts, 2);
}

TEST_F(CommandWorkerTest, StartBudgetRunsOutAndIsRefilled) {
  SetUpWorker(false);
  // Set before the start command, so that no attempt can succeed early.
  driver_->start_result = false;
  StartCommand();
  // A stream that could not start drops the data and says so.
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const Reply reply = BurstWithData(480);
    EXPECT_EQ(reply.status, CommandWorker::kNotStartedStatus);
    EXPECT_EQ(reply.fmqByteCount, 0);
  }
  // Seven bursts cause only five start attempts, because the budget is then used up. Each attempt
  // activates the route and deactivates it again after the failure, hence five of both.
  EXPECT_EQ(driver_->starts, 5);
  EXPECT_EQ(worker_->start_retry_budget(), 0);
  EXPECT_EQ(router_.deactivations, 5);
  EXPECT_EQ(router_.activations, 5);
  EXPECT_EQ(router_.activating_id, -1);
  EXPECT_EQ(driver_->written, 0);
  // The data is dropped for every burst, also for those that no longer try to start: 7 * 480 =
  // 3360 bytes.
  EXPECT_EQ(driver_->dropped, 7 * 480);
  worker_->ResetStartRetryCounter();
  driver_->start_result = true;
  EXPECT_EQ(BurstWithData(480).fmqByteCount, 480);
  EXPECT_EQ(driver_->starts, 6);
  // After the successful start the budget is full again, not one short.
  EXPECT_EQ(worker_->start_retry_budget(), CommandWorker::kStartRetryBudget);
}

TEST_F(CommandWorkerTest, MmapBurstOnAStreamThatCouldNotStartReportsTheError) {
  SetUpWorker(true);
  driver_->start_result = false;
  ASSERT_EQ(Call(Command::make<Tag::start>()).state, State::IDLE);
  // There is no data queue in mmap mode, so the burst command is sent alone.
  Reply reply = Call(Command::make<Tag::burst>(480));
  EXPECT_EQ(reply.status, CommandWorker::kNotStartedStatus);
  driver_->start_result = true;
  // The next burst tries to start again, so the client need not repeat the start command.
  reply = Call(Command::make<Tag::burst>(480));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.state, State::ACTIVE);
  EXPECT_TRUE(worker_->started());
}

TEST_F(CommandWorkerTest, PositionsNeverGoBackwards) {
  SetUpWorker(false);
  StartCommand();
  // 960 bytes at 4 bytes a frame are 240 frames.
  ASSERT_EQ(BurstWithData(960).observable.frames, 240);
  // A driver that reports less after a restart or a latency change.
  driver_->position_offset = -100;
  // The driver now reports 240 - 100 = 140, so the reply keeps the earlier 240.
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).observable.frames, 240);
  // 1920 bytes are 480 frames, less 100 gives 380. That is above 240, so the position moves on.
  EXPECT_EQ(BurstWithData(960).observable.frames, 380);
  driver_->position_unknown = true;
  // An unknown position is passed on as -1; the last known value does not hide it.
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).observable.frames, -1);
}

TEST_F(CommandWorkerTest, FailedActivationDoesNotStartTheDriver) {
  SetUpWorker(false);
  router_.activate_result = false;
  // The start command still succeeds for the client although the route could not be activated;
  // only the driver is held back.
  EXPECT_EQ(Call(Command::make<Tag::start>()).status, 0);
  EXPECT_EQ(driver_->starts, 0);
  EXPECT_FALSE(worker_->started());
  EXPECT_EQ(router_.activating_id, -1);
}

TEST_F(CommandWorkerTest, AsyncErrorStopsTheStreamAndSwitchesToTheErrorState) {
  SetUpWorker(false);
  worker_->SetAsyncWorker(&async_);
  StartCommand();
  ASSERT_EQ(BurstWithData(480).state, State::ACTIVE);
  {
    // The lock must be released before the call below: the worker takes the same mutex in
    // TakeAsyncDone, and the reply would never come.
    std::lock_guard lock(async_.mutex);
    async_.results = {AsyncDone::kWaitForBufferDone, AsyncDone::kError};
  }
  platform::testing::LogCapture logs;
  // One reply has to show ERROR already, so the worker must get past the harmless first result to
  // kError before it answers.
  Reply reply = Call(Command::make<Tag::getStatus>());
  EXPECT_EQ(reply.state, State::ERROR);
  EXPECT_TRUE(logs.Contains(
      "cw-primary-playback: update state to StreamOutAsyncErrorState, because of "
      "AsyncDone::kError"));
  EXPECT_EQ(driver_->stops, 1);
  // The error state refuses bursts, so no data is queued for this one.
  EXPECT_EQ(Call(Command::make<Tag::burst>(480)).status, -38);
  std::lock_guard lock(manager_.mutex);
  EXPECT_EQ(manager_.states.back(), State::ERROR);
}

TEST_F(CommandWorkerTest, OfflineAsyncStreamTellsTheAsyncWorker) {
  SetUpWorker(false);
  worker_->SetAsyncWorker(&async_);
  StartCommand();
  ASSERT_EQ(BurstWithData(480).status, 0);
  worker_->SetIsSubsystemOnline(false);
  for (int i = 0; i < 500 && driver_->stops == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(driver_->stops, 1);
  // The loop can see the driver stop before the worker is through with the offline notice. A
  // further reply shows that it has moved on, so the requests can be compared.
  EXPECT_EQ(Call(Command::make<Tag::getStatus>()).status, 0);
  std::lock_guard lock(async_.mutex);
  // Exactly one kError is sent, however many times the worker wakes while offline.
  EXPECT_EQ(async_.requests, std::vector<AsyncWorkerControl::Request>{
                                AsyncWorkerControl::Request::kError});
}

TEST_F(CommandWorkerTest, DrainNeedsAModeAndAnAsyncWorker) {
  SetUpWorker(false);
  worker_->Stop();  // the operations below run on the test thread
  // Can be a local, unlike async_, because the worker thread has already ended.
  FakeAsyncWorker async;
  using Request = AsyncWorkerControl::Request;
  struct Row {
    int8_t mode;
    bool with_async;
    int status;
    std::vector<Request> requests;
  };
  // Drain is refused without a mode, and without an async worker. Mode 1 comes twice so that only
  // the missing async worker can explain the refusal; mode 2 asks for a partial drain.
  const Row rows[] = {
      {0, true, -38, {}},
      {1, false, -38, {}},
      {2, true, 0, {Request::kPartialDrain}},
      {1, true, 0, {Request::kDrain}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    // The fake is shared by all rows, so requests of the row before must not count.
    async.requests.clear();
    worker_->SetAsyncWorker(row.with_async ? &async : nullptr);
    worker_->set_drain_mode(row.mode);
    // A refused drain must also leave the async worker alone, which the empty request lists check.
    EXPECT_EQ(worker_->Drain().status, row.status);
    EXPECT_EQ(async.requests, row.requests);
  }
}

TEST_F(CommandWorkerTest, DumpShowsStateAndLastExchange) {
  SetUpWorker(false);
  StartCommand();
  // The last exchange is stored just after the reply is written.
  std::string dump;
  // Dumps again until the start command shows up, for about a second at most; the checks below
  // print the last dump if it never does.
  for (int i = 0; i < 500 && dump.find("Command{start") == std::string::npos; ++i) {
    if (i > 0) std::this_thread::sleep_for(2ms);
    std::ostringstream out;
    worker_->Dump({out.rdbuf(), 0, {}});
    dump = out.str();
  }
  EXPECT_NE(dump.find("Command Worker (cw-primary-playback)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Current state: IDLE"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Last command (# 1): Command{start"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Last reply: Reply{status: 0"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Start time: "), std::string::npos) << dump;
  const std::string yaml = worker_->ToYaml();
  EXPECT_NE(yaml.find("StreamOutIdleState"), std::string::npos) << yaml;
  // The AIDL texts are folded scalars tagged "!aidl".
  EXPECT_NE(yaml.find("Last reply: !aidl >\n"), std::string::npos) << yaml;
  ASSERT_TRUE(platform::testing::ParsesAsYaml(yaml));
  // Reading the value back through the parser shows that the folded scalar still yields the reply
  // text, which a search in the raw YAML cannot show.
  const auto reply = platform::testing::YamlScalar(yaml, {"Last reply"});
  ASSERT_TRUE(reply.has_value()) << yaml;
  EXPECT_TRUE(reply->starts_with("Reply{status: 0")) << *reply;
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
