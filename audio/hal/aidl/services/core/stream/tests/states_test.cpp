/*
 * Checks the stream states one command at a time: a state gets a command through ProcessCommand,
 * and the test compares the reply, the worker operations it called in order, and the state it
 * asked to enter. FakeWorker takes the worker's place, writing operations to a trace and keeping
 * the requested state without entering it, so no threads, queues or driver are involved. The
 * tables run through RunCases, which builds a new worker and state for each row, so rows cannot
 * influence each other. Results that arrive later from the driver go through
 * UpdateStateByAsyncDone and are tested apart from the tables.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "audio/hal/aidl/services/core/stream/stream_in_sync_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_async_states.h"
#include "audio/hal/aidl/services/core/stream/stream_out_sync_states.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using StreamDescriptor = CommandWorkerState::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;
using DrainMode = StreamDescriptor::DrainMode;

// Records the worker operations a state calls, as a space-separated trace.
// Operations answer status 0 with byte count 0, except Burst (the count
// asked) and Flush (status -38, to show the state passes it on).
class FakeWorker : public CommandWorkerOperations {
 public:
  // A row can set burst_count to imitate a driver that takes less than asked. The status stays 0,
  // so the count is the state's only sign of a partial transfer.
  Reply Burst(int bytes) override { return Call("Burst", 0, burst_count.value_or(bytes)); }
  Reply StartStream() override { return Call("StartStream", 0, 0); }
  Reply StopStream() override { return Call("StopStream", 0, 0); }
  Reply Pause() override { return Call("Pause", 0, 0); }
  // The one operation whose status a row can choose, for the cases where resuming fails.
  Reply Resume() override { return Call("Resume", resume_status, 0); }
  Reply Flush() override { return Call("Flush", -38, 0); }
  Reply Drain() override { return Call("Drain", 0, 0); }
  // Returns a non-zero count on purpose: the rows that expect this call still expect a reply count
  // of 0, so discarded bytes must not be reported as transferred.
  int FlushDataQueue() override {
    trace += "FlushDataQueue ";
    return 960;
  }
  // Leaves no trace, because states may also use it to build answers of their own. An empty trace
  // therefore means that no traced operation ran.
  Reply BuildReply(int status, int count) override {
    Reply reply;
    reply.status = status;
    reply.fmqByteCount = count;
    return reply;
  }
  // Stays null unless the state asks for a change, which is how RunCases tells staying from
  // moving.
  void SetNextState(std::unique_ptr<CommandWorkerState> n) override { next = std::move(n); }
  const std::string& thread_name() const override { return name_; }
  // Traced with its value, so a row can require the mode to be set before Drain is called, as in
  // "mode=2 Drain ". to_string widens the int8_t to int and so prints a digit, not a character.
  void set_drain_mode(int8_t mode) override {
    trace += "mode=" + std::to_string(mode) + " ";
    drain_mode_ = mode;
  }
  int8_t drain_mode() const override { return drain_mode_; }

  // Every entry ends with a space, so expected strings need the trailing space too, as in
  // "StartStream Burst ".
  std::string trace;
  std::optional<int> burst_count;  // bytes the driver takes; all by default
  int resume_status = 0;
  int8_t drain_mode_ = 0;
  std::unique_ptr<CommandWorkerState> next;

 private:
  Reply Call(const char* op, int status, int count) {
    trace += std::string(op) + " ";
    return BuildReply(status, count);
  }
  // A member because thread_name returns a reference, which must not point to a temporary.
  const std::string name_ = "cw-test";
};

// The value is the byte count for a burst and the mode for a drain; the other commands ignore it.
Command Cmd(Command::Tag tag, int value = 0) {
  switch (tag) {
    case Command::burst:
      return Command::make<Command::burst>(value);
    case Command::drain:
      // The cast checks nothing, so a row can pass a mode such as 7 and expect the state itself to
      // refuse it with -22.
      return Command::make<Command::drain>(static_cast<DrainMode>(value));
    case Command::start:
      return Command::make<Command::start>();
    case Command::standby:
      return Command::make<Command::standby>();
    case Command::pause:
      return Command::make<Command::pause>();
    case Command::flush:
      return Command::make<Command::flush>();
    // Tags not listed above turn into getStatus without an error, so a row with a new tag needs
    // its own case here first.
    default:
      return Command::make<Command::getStatus>();
  }
}

// Rows fill these fields by position, so their order must not change and new ones belong at the
// end with a default. Status, count and trace are the expected results.
struct Case {
  // A factory, not a finished state, because a state is built on its worker and RunCases creates
  // that worker for each row.
  std::function<std::unique_ptr<CommandWorkerState>(CommandWorkerOperations&)> make;
  Command command;
  int status;
  int count;
  std::string trace;
  std::optional<State> next;  // none: stay
  // Adjusts the worker before the state is built; most rows leave it out.
  std::function<void(FakeWorker&)> setup = nullptr;
};

// Lets a row name just the class; the returned pointer converts to the base type that the function
// signature asks for.
template <typename S>
std::function<std::unique_ptr<CommandWorkerState>(CommandWorkerOperations&)> Make() {
  return [](CommandWorkerOperations& w) { return std::make_unique<S>(w); };
}

void RunCases(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    FakeWorker worker;
    if (c.setup) c.setup(worker);
    // Declared after the worker it uses, so it is destroyed first.
    auto state = c.make(worker);
    // Needs the state's name, so it comes after the state is built. The row number tells apart
    // rows with the same state and command, such as the full and the partial burst.
    SCOPED_TRACE(std::string(state->name()) + " " + c.command.toString() + " row " +
                 std::to_string(i));
    const Reply reply = state->ProcessCommand(c.command);
    EXPECT_EQ(c.status, reply.status);
    EXPECT_EQ(c.count, reply.fmqByteCount);
    EXPECT_EQ(c.trace, worker.trace);
    if (c.next) {
      // An ASSERT because the next line dereferences the pointer. It returns from RunCases, so the
      // rows after a failing one are not run.
      ASSERT_NE(nullptr, worker.next);
      EXPECT_EQ(*c.next, worker.next->value());
    } else {
      // Staying means that no state was set at all; setting a new object of the same state would
      // fail here.
      EXPECT_EQ(nullptr, worker.next);
    }
  }
}

// Capture starts the driver on leaving standby and stops it on returning there, also when a paused
// stream is flushed. Drain takes mode 0 only here, where mode 1 gets -22. While draining, a burst
// succeeds with 0 bytes and without calling the worker.
TEST(SyncStatesTest, CaptureTable) {
  RunCases({
      {Make<StreamInStandbyState>(), Cmd(Command::start), 0, 0, "StartStream ", State::IDLE},
      {Make<StreamInStandbyState>(), Cmd(Command::burst, 64), -38, 0, "", std::nullopt},
      {Make<StreamInIdleState>(), Cmd(Command::burst, 64), 0, 64, "Burst ", State::ACTIVE},
      {Make<StreamInIdleState>(), Cmd(Command::standby), 0, 0, "StopStream ", State::STANDBY},
      {Make<StreamInIdleState>(), Cmd(Command::pause), -38, 0, "", std::nullopt},
      {Make<StreamInActiveState>(), Cmd(Command::burst, 64), 0, 64, "Burst ", std::nullopt},
      {Make<StreamInActiveState>(), Cmd(Command::drain, 0), 0, 0, "", State::DRAINING},
      {Make<StreamInActiveState>(), Cmd(Command::drain, 1), -22, 0, "", std::nullopt},
      {Make<StreamInActiveState>(), Cmd(Command::pause), 0, 0, "", State::PAUSED},
      {Make<StreamInActiveState>(), Cmd(Command::standby), -38, 0, "", std::nullopt},
      {Make<StreamInPausedState>(), Cmd(Command::burst, 32), 0, 32, "Burst ", State::ACTIVE},
      {Make<StreamInPausedState>(), Cmd(Command::flush), 0, 0, "StopStream ", State::STANDBY},
      {Make<StreamInDrainingState>(), Cmd(Command::start), 0, 0, "", State::ACTIVE},
      {Make<StreamInDrainingState>(), Cmd(Command::burst, 64), 0, 0, "", std::nullopt},
      {Make<StreamInDrainingState>(), Cmd(Command::pause), -38, 0, "", std::nullopt},
  });
}

// Synchronous playback starts the driver with the first burst, not with the start command: leaving
// standby has an empty trace, and the idle burst gives "StartStream Burst ". A burst in standby or
// paused empties the data queue and reports 0 bytes. Drain accepts modes 1 and 2 and goes straight
// to IDLE. In the paused flush row, -38 comes from the worker and the state still moves to IDLE;
// the other -38 rows have an empty trace because the state refuses the command itself.
TEST(SyncStatesTest, PlaybackTable) {
  RunCases({
      {Make<StreamOutStandbyState>(), Cmd(Command::start), 0, 0, "", State::IDLE},
      {Make<StreamOutStandbyState>(), Cmd(Command::burst, 960), 0, 0, "FlushDataQueue ",
       State::PAUSED},
      {Make<StreamOutStandbyState>(), Cmd(Command::pause), -38, 0, "", std::nullopt},
      {Make<StreamOutIdleState>(), Cmd(Command::burst, 64), 0, 64, "StartStream Burst ",
       State::ACTIVE},
      {Make<StreamOutIdleState>(), Cmd(Command::standby), 0, 0, "", State::STANDBY},
      {Make<StreamOutIdleState>(), Cmd(Command::flush), -38, 0, "", std::nullopt},
      {Make<StreamOutActiveState>(), Cmd(Command::burst, 64), 0, 64, "Burst ", std::nullopt},
      {Make<StreamOutActiveState>(), Cmd(Command::drain, 0), -22, 0, "", std::nullopt},
      {Make<StreamOutActiveState>(), Cmd(Command::drain, 7), -22, 0, "", std::nullopt},
      {Make<StreamOutActiveState>(), Cmd(Command::drain, 1), 0, 0, "StopStream ", State::IDLE},
      {Make<StreamOutActiveState>(), Cmd(Command::drain, 2), 0, 0, "StopStream ", State::IDLE},
      {Make<StreamOutActiveState>(), Cmd(Command::pause), 0, 0, "StopStream ", State::PAUSED},
      {Make<StreamOutActiveState>(), Cmd(Command::start), -38, 0, "", std::nullopt},
      {Make<StreamOutPausedState>(), Cmd(Command::start), 0, 0, "StartStream ", State::ACTIVE},
      {Make<StreamOutPausedState>(), Cmd(Command::flush), -38, 0, "Flush ", State::IDLE},
      {Make<StreamOutPausedState>(), Cmd(Command::burst, 64), 0, 0, "FlushDataQueue ",
       std::nullopt},
      {Make<StreamOutPausedState>(), Cmd(Command::standby), -38, 0, "", std::nullopt},
  });
}

TEST(AsyncStatesTest, PlaybackTable) {
  // With 4096 bytes asked and 1024 taken, the state must go to TRANSFERRING; a full count leads to
  // ACTIVE or stays there.
  const auto partial = [](FakeWorker& w) { w.burst_count = 1024; };
  // When Resume fails, its status must be passed on, nothing may follow it in the trace, and the
  // state must stay as it is.
  const auto resume_fails = [](FakeWorker& w) { w.resume_status = -38; };
  using S = State;
  // A transfer or drain may outlast its command here, so there are states for waiting and for
  // being paused while waiting. A burst during a transfer is refused with -38, yet the data queue
  // is still emptied. Draining out of a paused transfer has to resume first, then set the mode,
  // then drain. A burst in a paused drain ends in TRANSFER_PAUSED even when all 64 bytes were
  // taken. The error state refuses the commands tried here without touching the worker.
  RunCases({
      {Make<StreamOutAsyncStandbyState>(), Cmd(Command::start), 0, 0, "StartStream ", S::IDLE},
      {Make<StreamOutAsyncStandbyState>(), Cmd(Command::burst, 64), 0, 0,
       "FlushDataQueue StartStream ", S::PAUSED},
      {Make<StreamOutAsyncIdleState>(), Cmd(Command::burst, 4096), 0, 4096, "Burst ", S::ACTIVE},
      {Make<StreamOutAsyncIdleState>(), Cmd(Command::burst, 4096), 0, 1024, "Burst ",
       S::TRANSFERRING, partial},
      {Make<StreamOutAsyncIdleState>(), Cmd(Command::standby), 0, 0, "StopStream ", S::STANDBY},
      {Make<StreamOutAsyncActiveState>(), Cmd(Command::burst, 4096), 0, 4096, "Burst ",
       std::nullopt},
      {Make<StreamOutAsyncActiveState>(), Cmd(Command::burst, 4096), 0, 1024, "Burst ",
       S::TRANSFERRING, partial},
      {Make<StreamOutAsyncActiveState>(), Cmd(Command::drain, 0), -22, 0, "", std::nullopt},
      {Make<StreamOutAsyncActiveState>(), Cmd(Command::drain, 2), 0, 0, "mode=2 Drain ",
       S::DRAINING},
      {Make<StreamOutAsyncActiveState>(), Cmd(Command::pause), 0, 0, "Pause ", S::PAUSED},
      {Make<StreamOutAsyncTransferringState>(), Cmd(Command::burst, 64), -38, 0,
       "FlushDataQueue ", std::nullopt},
      {Make<StreamOutAsyncTransferringState>(), Cmd(Command::drain, 1), 0, 0, "mode=1 Drain ",
       S::DRAINING},
      {Make<StreamOutAsyncTransferringState>(), Cmd(Command::pause), 0, 0, "Pause ",
       S::TRANSFER_PAUSED},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::start), 0, 0, "Resume ",
       S::TRANSFERRING},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::burst, 64), -38, 0,
       "FlushDataQueue ", std::nullopt},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::drain, 0), -22, 0, "",
       std::nullopt},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::drain, 1), 0, 0,
       "Resume mode=1 Drain ", S::DRAINING},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::drain, 1), -38, 0, "Resume ",
       std::nullopt, resume_fails},
      {Make<StreamOutAsyncTransferPausedState>(), Cmd(Command::flush), -38, 0, "Flush ", S::IDLE},
      {Make<StreamOutAsyncPausedState>(), Cmd(Command::start), 0, 0, "Resume ", S::ACTIVE},
      {Make<StreamOutAsyncPausedState>(), Cmd(Command::flush), -38, 0, "Flush ", S::IDLE},
      {Make<StreamOutAsyncPausedState>(), Cmd(Command::burst, 64), 0, 0, "FlushDataQueue ",
       std::nullopt},
      {Make<StreamOutAsyncDrainingState>(), Cmd(Command::burst, 64), 0, 64, "Burst ", S::ACTIVE},
      {Make<StreamOutAsyncDrainingState>(), Cmd(Command::pause), 0, 0, "Pause ",
       S::DRAIN_PAUSED},
      {Make<StreamOutAsyncDrainingState>(), Cmd(Command::start), -38, 0, "", std::nullopt},
      {Make<StreamOutAsyncDrainPausedState>(), Cmd(Command::start), 0, 0, "Resume Drain ",
       S::DRAINING},
      {Make<StreamOutAsyncDrainPausedState>(), Cmd(Command::start), -38, 0, "Resume ",
       std::nullopt, resume_fails},
      {Make<StreamOutAsyncDrainPausedState>(), Cmd(Command::burst, 64), 0, 64, "Burst ",
       S::TRANSFER_PAUSED},
      {Make<StreamOutAsyncDrainPausedState>(), Cmd(Command::flush), -38, 0, "Flush ", S::IDLE},
      {Make<StreamOutAsyncErrorState>(), Cmd(Command::start), -38, 0, "", std::nullopt},
      {Make<StreamOutAsyncErrorState>(), Cmd(Command::burst, 64), -38, 0, "", std::nullopt},
      {Make<StreamOutAsyncErrorState>(), Cmd(Command::flush), -38, 0, "", std::nullopt},
  });
}

// UpdateStateByAsyncDone returns the following state to its caller, or null when the result does
// not concern the current state. Each waiting state reacts only to its own kind of result, so a
// drain result cannot end a transfer, nor a buffer result a drain.
TEST(AsyncStatesTest, AsyncResultsMoveOnlyTransferringAndDraining) {
  FakeWorker worker;
  StreamOutAsyncTransferringState transferring(worker);
  auto next = transferring.UpdateStateByAsyncDone(AsyncDone::kWaitForBufferDone);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(State::ACTIVE, next->value());
  EXPECT_EQ(nullptr, transferring.UpdateStateByAsyncDone(AsyncDone::kDrainDone));

  StreamOutAsyncDrainingState draining(worker);
  // The same object answers both results, since asking for the following state does not use up the
  // current one. A partial and a complete drain both lead to IDLE.
  for (AsyncDone done : {AsyncDone::kPartialDrainDone, AsyncDone::kDrainDone}) {
    next = draining.UpdateStateByAsyncDone(done);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(State::IDLE, next->value());
  }
  EXPECT_EQ(nullptr, draining.UpdateStateByAsyncDone(AsyncDone::kWaitForBufferDone));
  // An active state waits for nothing, so a late buffer result must not move it.
  EXPECT_EQ(nullptr, StreamOutAsyncActiveState(worker).UpdateStateByAsyncDone(
                         AsyncDone::kWaitForBufferDone));
}

// The names are compared with literal text, so renaming a state class means changing it here too.
// RunCases uses them to label its failures.
TEST(SyncStatesTest, StatesCarryTheirValueAndClassName) {
  FakeWorker worker;
  EXPECT_EQ("StreamOutPausedState", StreamOutPausedState(worker).name());
  EXPECT_EQ(State::PAUSED, StreamOutPausedState(worker).value());
  EXPECT_EQ("StreamInDrainingState", StreamInDrainingState(worker).name());
  EXPECT_EQ(State::DRAINING, StreamInDrainingState(worker).value());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
