/*
 * Checks the runtime state machine of a sound-trigger client against a fake adapter. A test puts a
 * client straight into a starting state, sends one request through Ask, and compares the result,
 * the exact DSP commands and the final state. One table covers the moves where commands succeed, a
 * second list plans a failure for a single command, and the last test calls the state objects
 * directly without a client.
 */
#include "audio/hal/aidl/soundtrigger/runtime_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/hal/aidl/soundtrigger/sound_trigger_hal_client.h"
#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_adapter.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

using testing::FakeSoundTriggerAdapter;
using S = RuntimeState;

// One value for each request method of the client that the tables drive; Ask maps it to the call
// and Name to the text in failure messages, so a new value needs a case in both.
enum class Request { Unload, Load, Detect, Callback, Buffer, Force };

const char* Name(Request request) {
  switch (request) {
    case Request::Unload:
      return "Unload";
    case Request::Load:
      return "Load";
    case Request::Detect:
      return "Detect";
    case Request::Callback:
      return "Callback";
    case Request::Buffer:
      return "Buffer";
    case Request::Force:
      return "Force";
  }
  return "?";
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// missing case; the final return is reached only by a value outside the enum.
int Ask(SoundTriggerHalClient& client, Request request) {
  switch (request) {
    case Request::Unload:
      return client.RequestUnloadModel();
    case Request::Load:
      return client.RequestLoadModel();
    case Request::Detect:
      return client.RequestStartDetecting();
    case Request::Callback:
      return client.RequestCallbackProcessing();
    case Request::Buffer:
      return client.RequestStartBuffering();
    case Request::Force:
      return client.RequestInternalForceRecognition();
  }
  return 0;
}

// One cell: a client of this type in state `from` gets the request, and must give this result,
// these commands in this order, and end in `to`. A refused request has -22, no commands and `to`
// equal to `from`.
struct Row {
  EngineType type;
  S from;
  Request request;
  int result;
  std::vector<std::string> trace;  // DSP commands sent
  S to;
};

constexpr EngineType kHot = EngineType::Hotword;
constexpr EngineType kAmb = EngineType::AmbientMusic;
// Must stay above kTable: both are initialized at run time in the order they are defined in this
// file, and the rows copy this empty list.
const std::vector<std::string> kNone;

// Every cell of the transition table for a hotword client, and the cells
// where an ambient client differs.
const std::vector<Row> kTable = {
    {kHot, S::ModelUnloaded, Request::Unload, 0, kNone, S::ModelUnloaded},
    {kHot, S::ModelUnloaded, Request::Load, 0, {"Load 1"}, S::ModelLoaded},
    {kHot, S::ModelUnloaded, Request::Detect, -22, kNone, S::ModelUnloaded},
    {kHot, S::ModelUnloaded, Request::Callback, -22, kNone, S::ModelUnloaded},
    {kHot, S::ModelUnloaded, Request::Buffer, -22, kNone, S::ModelUnloaded},
    {kHot, S::ModelUnloaded, Request::Force, 0, {"Start 1", "Force 0"}, S::InternalForceDetected},
    {kHot, S::ModelLoaded, Request::Unload, 0, {"Unload 1"}, S::ModelUnloaded},
    {kHot, S::ModelLoaded, Request::Load, 0, kNone, S::ModelLoaded},
    {kHot, S::ModelLoaded, Request::Detect, 0, {"Start 1"}, S::StartDetecting},
    {kHot, S::ModelLoaded, Request::Callback, -22, kNone, S::ModelLoaded},
    {kHot, S::ModelLoaded, Request::Buffer, -22, kNone, S::ModelLoaded},
    {kHot, S::ModelLoaded, Request::Force, 0, {"Start 1", "Force 0"}, S::InternalForceDetected},
    {kHot, S::StartDetecting, Request::Unload, 0, {"Stop 1", "Unload 1"}, S::ModelUnloaded},
    {kHot, S::StartDetecting, Request::Load, 0, {"Stop 1"}, S::ModelLoaded},
    {kHot, S::StartDetecting, Request::Detect, 0, kNone, S::StartDetecting},
    {kHot, S::StartDetecting, Request::Callback, 0, kNone, S::CallbackProcessing},
    {kHot, S::StartDetecting, Request::Buffer, -22, kNone, S::StartDetecting},
    {kHot, S::StartDetecting, Request::Force, 0, {"Force 0"}, S::InternalForceDetected},
    {kHot, S::CallbackProcessing, Request::Unload, 0, {"Stop 1", "Unload 1"}, S::ModelUnloaded},
    {kHot, S::CallbackProcessing, Request::Load, 0, {"Stop 1"}, S::ModelLoaded},
    {kHot, S::CallbackProcessing, Request::Detect, 0, {"Start 1"}, S::StartDetecting},
    {kHot, S::CallbackProcessing, Request::Callback, -22, kNone, S::CallbackProcessing},
    {kHot, S::CallbackProcessing, Request::Buffer, 0, kNone, S::Buffering},
    {kHot, S::CallbackProcessing, Request::Force, -22, kNone, S::CallbackProcessing},
    {kHot, S::Buffering, Request::Unload, 0, {"Stop 1", "Unload 1"}, S::ModelUnloaded},
    {kHot, S::Buffering, Request::Load, 0, {"Stop 1"}, S::ModelLoaded},
    {kHot, S::Buffering, Request::Detect, 0, {"Start 1"}, S::StartDetecting},
    {kHot, S::Buffering, Request::Callback, -22, kNone, S::Buffering},
    {kHot, S::Buffering, Request::Buffer, -22, kNone, S::Buffering},
    {kHot, S::Buffering, Request::Force, -22, kNone, S::Buffering},
    {kHot, S::InternalForceDetected, Request::Unload, 0, {"Stop 1", "Unload 1"}, S::ModelUnloaded},
    {kHot, S::InternalForceDetected, Request::Load, 0, {"Stop 1"}, S::ModelLoaded},
    {kHot, S::InternalForceDetected, Request::Detect, 0, kNone, S::InternalForceDetected},
    {kHot, S::InternalForceDetected, Request::Callback, -22, kNone, S::InternalForceDetected},
    {kHot, S::InternalForceDetected, Request::Buffer, 0, kNone, S::Buffering},
    {kHot, S::InternalForceDetected, Request::Force, -22, kNone, S::InternalForceDetected},
    // Ambient clients: their own type, except the forced cells (type 1).
    {kAmb, S::ModelUnloaded, Request::Load, 0, {"Load 2"}, S::ModelLoaded},
    {kAmb, S::ModelUnloaded, Request::Force, -22, kNone, S::ModelUnloaded},
    {kAmb, S::ModelLoaded, Request::Force, -22, kNone, S::ModelLoaded},
    {kAmb, S::StartDetecting, Request::Force, -22, kNone, S::StartDetecting},
    {kAmb, S::StartDetecting, Request::Unload, 0, {"Stop 2", "Unload 2"}, S::ModelUnloaded},
    {kAmb, S::Buffering, Request::Detect, 0, {"Start 2"}, S::StartDetecting},
    {kAmb, S::InternalForceDetected, Request::Unload, 0, {"Stop 1", "Unload 1"}, S::ModelUnloaded},
    {kAmb, S::InternalForceDetected, Request::Load, 0, {"Stop 1"}, S::ModelLoaded},
};

TEST(RuntimeStateTest, TransitionTable) {
  for (const Row& row : kTable) {
    SCOPED_TRACE(std::string(toString(row.type)) + " " + toString(row.from) + " " +
                 Name(row.request));
    // A fresh adapter and client for each row keep commands and state of one row out of the next,
    // so the rows can stand in any order.
    FakeSoundTriggerAdapter adapter;
    SoundTriggerHalClient client(1, &adapter);
    ASSERT_TRUE(client.set_engine_type(row.type));
    // Sets the starting state directly instead of walking there by requests. It must send no DSP
    // command itself, because the trace is not cleared before it is compared.
    client.ChangeStateTo(row.from);
    EXPECT_EQ(Ask(client, row.request), row.result);
    // The whole list is compared, so an extra, missing or reordered command fails. A hotword
    // client in StartDetecting asked to unload must give exactly "Stop 1" and then "Unload 1",
    // since detection has to end before the model goes; from ModelLoaded, "Unload 1" alone is
    // enough.
    EXPECT_EQ(adapter.Trace(), row.trace);
    EXPECT_EQ(client.state(), row.to);
  }
}

// A failing command ends the move where it failed; the state stays.
TEST(RuntimeStateTest, FailedCommandKeepsTheState) {
  struct Failure {
    S from;
    Request request;
    const char* failing;
    std::vector<std::string> trace;
    const char* log;
  };
  // Commands that succeeded before the failing one are not undone. With "Unload" failing from
  // StartDetecting, "Stop 1" has already gone out, yet the client still reports StartDetecting.
  // With "Stop" failing, "Unload 1" is never sent. With "Force" failing from ModelLoaded, "Start
  // 1" stays in effect and no stop follows.
  const std::vector<Failure> failures = {
      {S::StartDetecting, Request::Unload, "Unload", {"Stop 1", "Unload 1"},
       "ToUnloadState: unload model failure due to -5"},
      {S::StartDetecting, Request::Unload, "Stop", {"Stop 1"},
       "ToUnloadState: stop detection failure due to -5"},
      {S::StartDetecting, Request::Load, "Stop", {"Stop 1"}, "ToLoadState: failure due to -5"},
      {S::CallbackProcessing, Request::Load, "Stop", {"Stop 1"},
       "ToLoadState: stop detection failure due to -5"},
      {S::ModelUnloaded, Request::Load, "Load", {"Load 1"}, "ToLoadState: failure due to -5"},
      {S::Buffering, Request::Detect, "Start", {"Start 1"}, "ToDetecting: failure due to -5"},
      {S::ModelLoaded, Request::Force, "Force", {"Start 1", "Force 0"},
       "ToInternalForceRecognition: failure due to -5"},
  };
  // The log text depends on the starting state as well as the command: a failed stop on the way to
  // ModelLoaded reads differently from StartDetecting than from CallbackProcessing.
  for (const Failure& f : failures) {
    SCOPED_TRACE(std::string(toString(f.from)) + " " + Name(f.request) + " " + f.failing);
    platform::testing::LogCapture log;
    FakeSoundTriggerAdapter adapter;
    SoundTriggerHalClient client(1, &adapter);
    client.set_engine_type(kHot);
    client.ChangeStateTo(f.from);
    // Planned by command name, so earlier commands of the same move still answer 0 and the move
    // gets as far as the one under test.
    adapter.FailNext(f.failing, -5);
    // The adapter's -5 does not reach the caller: the request answers -22, and the original code
    // is found only in the log line checked below.
    EXPECT_EQ(Ask(client, f.request), -22);
    EXPECT_EQ(adapter.Trace(), f.trace);
    EXPECT_EQ(client.state(), f.from);
    EXPECT_TRUE(log.Contains(f.log, android::base::ERROR, "StHal::RuntimeState")) << log.Dump();
  }
}

// Covers a state object called without a client to move. Both calls must answer 1, a positive
// value distinct from the negative results of refused requests, and must send nothing to the DSP.
TEST(RuntimeStateTest, NullClientIsRefused) {
  platform::testing::LogCapture log;
  FakeSoundTriggerAdapter adapter;
  for (S state : {S::ModelUnloaded, S::ModelLoaded, S::StartDetecting, S::CallbackProcessing,
                  S::Buffering, S::InternalForceDetected}) {
    SCOPED_TRACE(toString(state));
    // Make has to return an object for the state it was asked for; the check on state() catches a
    // wrong mapping before the null calls are judged.
    auto object = RuntimeStateBase::Make(state, &adapter);
    EXPECT_EQ(object->state(), state);
    EXPECT_EQ(object->ToUnloadState(nullptr), 1);
    EXPECT_EQ(object->ToLoadState(nullptr), 1);
  }
  // Checked once after the loop, so a single message from any of the states satisfies it; the
  // return values are what is checked for each state.
  EXPECT_TRUE(log.Contains("Client is NULL."));
  EXPECT_TRUE(adapter.Trace().empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
