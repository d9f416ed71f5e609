/*
 * Exercises the tuner while it runs, with a simulated DSP recording each command it receives. Byte
 * requests go in through WriteBuffer and WriteReadBuffer, and the tests compare the result, the
 * commands sent, the reply and the log. The request parser and the microphone status decoder are
 * also tested alone. The last two tests follow a call: a volume change may read the background
 * noise, and the end of the call reads the microphone status.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/microphone_interpreter.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/runtime_tuning_request.h"
#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fortemedia_fixture.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {
namespace {

using namespace testing;
using Bytes = std::vector<uint8_t>;
constexpr char kTag[] = "AHal::ForteMedia";
// The first two numbers show up as "19.3" in the recorded commands.
constexpr platform::sim::UktAddress kFm = {19, 3, 0};

// Lowest byte first: 0x01020304 is stored as 4, 3, 2, 1.
void PutLe32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// {opcode, id, payload size, payload}; `declared` overrides the size field.
Bytes Request(int32_t opcode, int32_t id, const std::string& payload,
              std::optional<uint32_t> declared = std::nullopt) {
  Bytes bytes;
  PutLe32(bytes, opcode);
  PutLe32(bytes, id);
  // The size field counts the payload alone, without the 12 header bytes: "abcdefgh" declares 8 in
  // a request of 20 bytes.
  PutLe32(bytes, declared.value_or(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::string Get(int32_t id) { return "get 19.3 id=" + std::to_string(id); }

class RuntimeTuningTest : public ForteMediaFixture {};

// A refused request must return false and also send nothing to the DSP, which is why those rows
// have an empty list of commands.
TEST_F(RuntimeTuningTest, WriteRequests) {
  ForteMedia& tuner = MakeTuner();
  EXPECT_EQ(tuner.TuningId(), 0x466F5465);
  const Bytes bulk = Request(1, 0, "abcdefgh");
  // One byte is added while the size field still says 8, so 12 + 8 = 20 no longer matches the 21
  // bytes passed and the request is refused.
  const Bytes longer = [&] {
    Bytes bytes = bulk;
    bytes.push_back(0);
    return bytes;
  }();
  // A 4-byte request whose (unread) size field would make p + 12 wrap to 4.
  const Bytes wrapping = Request(1, 0, "", 0xFFFFFFF8u);
  // A parameter value is four bytes, lowest first: 2a 00 00 00 is sent as 42, and two bytes are
  // refused. The string needs its explicit length, or it would end at the first zero byte.
  const struct {
    const char* name;
    Bytes request;
    // Kept apart from the vector because some rows pass fewer bytes than it holds: 4 of 12 for the
    // short header and 0 of 20 for the empty one.
    size_t size;
    bool result;
    Lines sent;
    const char* log;
  } kCases[] = {
      {"set bulk of 8 bytes", bulk, 20, true, {"bulk 19.3 kind=2 id=16 'abcdefgh'"},
       "WriteBuffer: SetBulk sz 20"},
      {"declared one byte longer", longer, 21, false, {},
       "WriteBuffer: invalid content size. 20, 21 payload_size 8"},
      {"shorter than its header", wrapping, 4, false, {}, "WriteBuffer: invalid content size. "},
      {"set parameter", Request(0, 7, std::string("\x2a\0\0\0", 4)), 16, true,
       {"set 19.3 id=7 value=42"}, "WriteBuffer: SetParameter sz 16"},
      {"set parameter without a value", Request(0, 7, "ab"), 14, false, {}, nullptr},
      {"a read opcode", Request(2, 7, ""), 12, false, {}, "WriteBuffer: unsupported opcode. 2"},
      {"empty", bulk, 0, false, {}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Drops what earlier rows and the setup of the tuner sent, so that Take() returns only this
    // request's commands.
    trace_.Clear();
    platform::testing::LogCapture log;
    EXPECT_EQ(tuner.WriteBuffer(c.request.data(), c.size), c.result);
    EXPECT_EQ(trace_.Take(), c.sent);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log, std::nullopt, kTag)) << c.log;
    }
  }
}

TEST_F(RuntimeTuningTest, ReadRequests) {
  ForteMedia& tuner = MakeTuner();
  // Set before the call starts, so that the call is configured for the HAC handset and the device
  // id row reads 1.
  tuner.OnHacStateChanged(true);
  StartVoiceCall(tuner);  // the HAC handset: device id 1
  platform::sim::UktDsp::Get().SetParameterValue(kFm, 7, 0x01020304);
  const struct {
    const char* name;
    Bytes request;
    // The space on entry and, after success, the length of the reply: the device id row offers 8
    // bytes and gets 4 back.
    size_t room;
    std::optional<Bytes> reply;  // none: refused
    const char* log;
  } kCases[] = {
      {"get parameter into 2 bytes", Request(2, 7, ""), 2, std::nullopt,
       "WriteReadBuffer: insufficient memory."},
      {"get parameter", Request(2, 7, ""), 4, Bytes{4, 3, 2, 1}, "WriteReadBuffer: GetParameter sz 12"},
      {"set-get bulk without payload", Request(4, 0, ""), 64, std::nullopt,
       "WriteReadBuffer: invalid parameter for SetGetBulk"},
      {"get bulk", Request(3, 0, "q"), 64, Bytes{9, 8, 7}, nullptr},
      {"get bulk into too little room", Request(3, 0, "q"), 2, std::nullopt,
       "WriteReadBuffer: insufficient memory."},
      {"device id", Request(5, 0, ""), 8, Bytes{1, 0, 0, 0}, nullptr},
      {"set parameter is no read", Request(0, 7, "abcd"), 4, std::nullopt,
       "WriteReadBuffer: unsupported opcode. 0"},
      {"size field too large", Request(2, 7, "", 1), 4, std::nullopt,
       "WriteReadBuffer: invalid content size. 13, 1, 12"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Queued for each row so that a bulk read finds three bytes: they fit into 64, but with room
    // for 2 the read is refused.
    platform::sim::UktDsp::Get().QueueBulkReply({9, 8, 7});
    platform::testing::LogCapture log;
    uint8_t reply[64] = {};
    // A copy, because the call changes it and the table is const.
    size_t room = c.room;
    EXPECT_EQ(tuner.WriteReadBuffer(c.request.data(), c.request.size(), reply, room),
              c.reply.has_value());
    if (c.reply.has_value()) {
      EXPECT_EQ(Bytes(reply, reply + room), *c.reply);
    }
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log, std::nullopt, kTag)) << c.log;
    }
  }
}

// A request is accepted only if its length is exactly the header plus the declared payload, here
// 12 + 3 = 15 bytes. The negative id must also come back with its sign.
TEST(RuntimeTuningRequestTest, ParsesOnlyWholeRequests) {
  const Bytes request = Request(4, -2, "xyz");
  auto parsed = ParseTuningRequest(request.data(), request.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->opcode, TuningOperatorCode::kSetGetBulk);
  EXPECT_EQ(parsed->parameter_id, -2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed->payload), parsed->payload_size),
            "xyz");
  // Nothing, less than a header, one byte short and one byte over. The vector holds only 15 bytes,
  // so 16 has to be refused from the size field alone.
  for (size_t size : {0, 11, 14, 16}) {
    EXPECT_FALSE(ParseTuningRequest(request.data(), size).has_value()) << size;
  }
  EXPECT_EQ(ToString(TuningOperatorCode::kGetDeviceId), "GetDeviceId");
  // A code without a name is printed as its number.
  EXPECT_EQ(ToString(static_cast<TuningOperatorCode>(9)), "9");
}

// The top two bits hold the version: 0x40030210 is version 1 and 0x80000001 is version 2, which
// gives an empty state. One broken bit can mark several microphones: bit 4 alone marks the second
// and third.
TEST(MicrophoneInterpreterTest, DecodesTheStatusWord) {
  using State = MicrophoneInterpreter::State;
  const struct {
    uint32_t word;
    State state;
  } kCases[] = {
      {0x00000009, {{true, true, false}, {false, false, false}, 0}},
      // Version 1: broken bit 4, degraded bit 1 (word bit 9), AMS 3.
      {0x40030210, {{false, true, true}, {false, true, false}, 3}},
      // Version 0: degraded field in bits 16..22; bit 23 unused.
      {0x00810000, {{false, false, false}, {true, false, false}, 0}},
      {0x80000001, {}},
      {0x0000007f, {{true, true, true}, {false, false, false}, 0}},
  };
  MicrophoneInterpreter interpreter;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(interpreter.GetState(c.word), c.state);
  }
  // Opened after the loop, which has already logged this warning once, so only the call below can
  // satisfy the check.
  platform::testing::LogCapture log;
  interpreter.GetState(0x80000001);
  EXPECT_TRUE(log.Contains("GetState: invalid version 2", android::base::WARNING));
  EXPECT_EQ(interpreter.GetState(0x40030210).ToString(),
            "BreakArray: {false, true, true, }, DegradedArray: {false, true, false, }, ams: 0x3");
}

TEST_F(RuntimeTuningTest, BackgroundNoiseIsReadOncePerFiveSecondsOfCall) {
  ForteMedia& tuner = MakeTuner();
  metric::AudioMetric metric;
  tuner.set_audio_metric(&metric);
  auto now = std::chrono::steady_clock::time_point{};
  // The lambda captures `now` by reference, so moving the variable forward moves the tuner's clock
  // without any waiting.
  tuner.set_timer_clock([&now] { return now; });
  platform::sim::UktDsp::Get().SetParameterValue(kFm, ForteMedia::kBackgroundNoiseParameter, 60);
  tuner.OnCallStateChanged({{}, {{1, 2, 0}}});
  StartVoiceCall(tuner);  // the configuration starts the timer
  // Starting the call sends commands of its own, which must not count towards the first step.
  trace_.Clear();
  const std::string read = Get(ForteMedia::kBackgroundNoiseParameter);
  // No read is expected at 10 seconds, four after the last one, but there is one at 11, five after
  // it.
  const struct {
    int seconds_later;
    Lines sent;
  } kSteps[] = {{3, {}}, {3, {read}}, {4, {}}, {1, {read}}};  // 3, 6 (1 kept), 10, 11 s
  float volume = 0.1f;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.seconds_later);
    now += std::chrono::seconds(step.seconds_later);
    // Raised in each step so that the call below really is a change of volume.
    volume += 0.1f;
    tuner.SetVoiceVolume(volume);  // a volume change polls the noise
    Lines sent = trace_.Take();
    // Setting the volume may send other commands as well, so only lines that begin with "get" are
    // kept.
    std::erase_if(sent, [](const std::string& line) { return line.rfind("get", 0) != 0; });
    EXPECT_EQ(sent, step.sent);
  }
}

// An empty call list after a reported call counts as the end of the call. The stored status 9 has
// bits 0 and 3 set, which decode to the first two microphones being broken.
TEST_F(RuntimeTuningTest, CallEndReportsTheMicrophones) {
  ForteMedia& tuner = MakeTuner();
  metric::AudioMetric metric;
  tuner.set_audio_metric(&metric);
  platform::sim::UktDsp::Get().SetParameterValue(kFm, ForteMedia::kMicrophoneStatusParameter, 9);
  StartVoiceCall(tuner);
  tuner.OnCallStateChanged({{}, {{1, 2, 0}}});
  // Cleared so that front() is the first command sent by the end of the call: the status has to be
  // read before anything else.
  trace_.Clear();
  platform::testing::LogCapture log;
  tuner.OnCallStateChanged({});
  EXPECT_EQ(trace_.Take().front(), Get(ForteMedia::kMicrophoneStatusParameter));
  EXPECT_TRUE(log.Contains("OnCallStateChanged: ims: [], cs: []", android::base::INFO, kTag));
  EXPECT_TRUE(log.Contains(
      "GetAndDeliverMicrophoneState: BreakArray: {true, true, false, }, DegradedArray: {false, "
      "false, false, }, ams: 0x0",
      android::base::INFO, kTag));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
