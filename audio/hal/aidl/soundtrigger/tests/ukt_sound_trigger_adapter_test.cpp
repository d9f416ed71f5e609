/*
 * Checks the adapter that turns sound trigger calls into DSP commands, down to the single byte,
 * against a simulated DSP. The fixture writes a tuning file, builds an adapter on it and gives
 * tests the recorded commands with their sequence bytes zeroed. Tests then follow the data both
 * ways: models, switches and tuning parameters going out as commands, and notifications, audio and
 * timestamps coming back. Helpers build tuning files field by field, and a second mu-law decoder
 * supplies expected samples that do not depend on the adapter's arithmetic. Errors come back as
 * negative errno values.
 */
#include "audio/hal/aidl/soundtrigger/ukt_sound_trigger_adapter.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/ukt_utils/ukt_command_executor.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {
namespace {

using ::zorbel::audio_utils::ukt_ticks_to_nanoseconds;
using ::zorbel::audio_utils::UktCommandExecutor;
using Bytes = std::vector<uint8_t>;

// The fixture writes its file under this path and hands the same path to the tuning manager.
constexpr const char* kTuningPath = "/vendor/etc/ostrevan/smartfeature.kqrt";

// Lowest byte first, so 0x159 is written as 59 01 00 00.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One tuning parameter {id, length, value, padding}.
Bytes Param(uint32_t id, int32_t value, uint32_t length = 4) {
  // With the default length of 4 the result is 12 bytes. A length of 12 adds 8 bytes of 0xee after
  // the value, 20 in total. A length below 4 still writes the full value, which gives the walk
  // test a parameter whose length is too small.
  Bytes out;
  Put32(out, id);
  Put32(out, length);
  Put32(out, static_cast<uint32_t>(value));
  out.resize(out.size() + (length > 4 ? length - 4 : 0), 0xee);
  return out;
}

// Key 0 holds the default tuning, sent for tuning type 1, and key 0x56 the docked one, sent for
// type 2.
struct TuningEntry {
  uint32_t key;
  Bytes blob;
};

// A tuning file: "KQRT", version, entries of data type 4.
std::string TuningFile(const std::vector<TuningEntry>& entries, uint32_t version = 1) {
  Bytes out = {'K', 'Q', 'R', 'T'};
  Put32(out, version);
  Put32(out, static_cast<uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    Put32(out, entry.key);
    Put32(out, 4);
    // The size is taken from the blob as it is, so a damaged parameter inside still sits in an
    // entry with a matching size.
    Put32(out, static_cast<uint32_t>(entry.blob.size()));
    out.insert(out.end(), entry.blob.begin(), entry.blob.end());
  }
  return std::string(out.begin(), out.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// G.711 mu-law, written from the standard's segment description rather than
// the adapter's bit arithmetic: sign, 3-bit segment, 4-bit step, inverted.
int16_t IndependentMuLaw(uint8_t code) {
  // ~ works on int and would set the upper bits as well; the cast keeps the eight bits of the
  // code.
  const int inverted = static_cast<uint8_t>(~code);
  const int segment = (inverted >> 4) & 7;
  const int step = inverted & 15;
  // Code 0x80 inverts to 0x7f, segment 7 and step 15: (63 * 128 - 33) * 4 = 32124. Code 0xff
  // inverts to 0, and (33 - 33) * 4 gives 0.
  const double magnitude = (std::ldexp(2.0 * step + 33.0, segment) - 33.0) * 4.0;
  // The sign is read from the inverted code, so codes below 0x80 are the negative ones.
  return static_cast<int16_t>((inverted & 0x80) != 0 ? -magnitude : magnitude);
}

// adapter_ is declared last and so destroyed first, while the simulated device it talks to still
// exists.
class UktSoundTriggerAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dsp_.Install());
    // The default entry has two parameters, the second padded to length 12, and the docked entry
    // has one. The tuning test expects exactly these.
    MakeAdapter(TuningFile({{0, Cat({Param(0x113, 10), Param(0x115, -20, 12)})},
                            {0x56, Param(0x159, 3)}}));
  }
  // Replaces file and adapter together. The file has to be written first, because the tuning
  // manager opens it in its constructor.
  void MakeAdapter(const std::string& tuning) {
    root_.WriteFile(kTuningPath, tuning);
    adapter_ = std::make_unique<UktSoundTriggerAdapter>(
        std::make_unique<UktCommandExecutor>("/dev/zuq-sound_trigger", O_RDWR | O_NONBLOCK, 4096),
        std::make_unique<UktSoundTriggerTuningManager>(kTuningPath));
  }
  // The commands sent since the last call, sequence bytes zeroed.
  std::vector<Bytes> TakeCommands() {
    auto commands = dsp_.Commands();
    dsp_.ClearCommands();
    // Byte 1 is a running number that depends on how many commands went before, so it is blanked
    // to allow comparison with fixed bytes.
    for (auto& command : commands) command[1] = 0;
    return commands;
  }

  platform::testing::TempRoot root_;
  platform::sim::SoundTriggerDsp dsp_;
  std::unique_ptr<UktSoundTriggerAdapter> adapter_;
};

// Each row makes one call and expects one command. Bytes 2 and 3 hold the total size, bytes 4 and
// 5 the id, both lowest byte first, and a payload starts at byte 8. "start ambient" is thus 8
// bytes long with id 0x100, and "reference docked" is 12 bytes long with a payload of 2.
TEST_F(UktSoundTriggerAdapterTest, CommandsMatchGoldenBytes) {
  struct Row {
    const char* name;
    std::function<int(SoundTriggerAdapter&)> call;
    Bytes bytes;  // sequence byte 0
  };
  const std::vector<Row> rows = {
      {"start hotword", [](auto& a) { return a.StartDetectionInDsp(1); }, {0, 0, 8, 0, 0xe3, 0, 0, 0}},
      {"start ambient", [](auto& a) { return a.StartDetectionInDsp(2); }, {0, 0, 8, 0, 0x00, 1, 0, 0}},
      {"start break", [](auto& a) { return a.StartDetectionInDsp(3); }, {0, 0, 8, 0, 0x1b, 1, 0, 0}},
      {"stop hotword", [](auto& a) { return a.StopDetectionInDsp(1); }, {0, 0, 8, 0, 0xe4, 0, 0, 0}},
      {"stop ambient", [](auto& a) { return a.StopDetectionInDsp(2); }, {0, 0, 8, 0, 0x01, 1, 0, 0}},
      {"stop break", [](auto& a) { return a.StopDetectionInDsp(3); }, {0, 0, 8, 0, 0x1c, 1, 0, 0}},
      {"unload hotword", [](auto& a) { return a.UnloadSoundModelFromDsp(1); }, {0, 0, 8, 0, 0x06, 1, 0, 0}},
      {"unload ambient", [](auto& a) { return a.UnloadSoundModelFromDsp(2); }, {0, 0, 8, 0, 0x09, 1, 0, 0}},
      {"unload break", [](auto& a) { return a.UnloadSoundModelFromDsp(3); }, {0, 0, 8, 0, 0x21, 1, 0, 0}},
      {"force hotword", [](auto& a) { return a.TriggerForceRecognition(1); }, {0, 0, 8, 0, 0x0c, 1, 0, 0}},
      {"force ambient", [](auto& a) { return a.TriggerForceRecognition(2); }, {0, 0, 8, 0, 0x0d, 1, 0, 0}},
      {"eraser on", [](auto& a) { return a.SetupEraserInDsp(true); }, {0, 0, 8, 0, 0xce, 0, 0, 0}},
      {"eraser off", [](auto& a) { return a.SetupEraserInDsp(false); }, {0, 0, 8, 0, 0xcf, 0, 0, 0}},
      {"mic swap on", [](auto& a) { return a.SetupMicSwapInDsp(true); }, {0, 0, 8, 0, 0x56, 1, 0, 0}},
      {"mic swap off", [](auto& a) { return a.SetupMicSwapInDsp(false); }, {0, 0, 8, 0, 0x57, 1, 0, 0}},
      {"neural aec on", [](auto& a) { return a.SetupNeuralAecInDsp(true); }, {0, 0, 8, 0, 0x5e, 1, 0, 0}},
      {"neural aec off", [](auto& a) { return a.SetupNeuralAecInDsp(false); }, {0, 0, 8, 0, 0x5f, 1, 0, 0}},
      {"reference docked", [](auto& a) { return a.SetupReferenceSource(true); },
       {0, 0, 12, 0, 0x45, 1, 0, 0, 2, 0, 0, 0}},
      {"reference default", [](auto& a) { return a.SetupReferenceSource(false); },
       {0, 0, 12, 0, 0x45, 1, 0, 0, 0, 0, 0, 0}},
      {"internal hotword", [](auto& a) { return a.InternalHotwordRecognition(0x80010203u); },
       {0, 0, 16, 0, 0x0b, 1, 0, 0, 3, 2, 1, 0x80, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(*adapter_), 0);
    // Comparing with a list of one also catches a call that sends a second command.
    EXPECT_EQ(TakeCommands(), std::vector<Bytes>{row.bytes});
  }
  // Nothing for the dock, nor for types without a command.
  EXPECT_EQ(adapter_->NotifyDockStateToDsp(true), 0);
  // Type 3 can be started, stopped and unloaded but has no force command, so it is refused here.
  // Type 0 has no start command either.
  EXPECT_EQ(adapter_->TriggerForceRecognition(3), -22);
  EXPECT_EQ(adapter_->StartDetectionInDsp(0), -22);
  EXPECT_TRUE(TakeCommands().empty());
}

TEST_F(UktSoundTriggerAdapterTest, EveryCommandTakesTheNextSequenceNumber) {
  // 300 commands are more than the 256 values a byte can hold, so the number wraps once at least.
  for (int i = 0; i < 300; ++i) adapter_->SetupEraserInDsp(true);
  const auto commands = dsp_.Commands();
  ASSERT_EQ(commands.size(), 300u);
  for (size_t i = 1; i < commands.size(); ++i) {
    // The cast makes the wrap count as a step of one: 0 - 255 is -255 as an int and 1 as a byte.
    EXPECT_EQ(static_cast<uint8_t>(commands[i][1] - commands[i - 1][1]), 1) << i;
  }
}

// An error from the DSP comes back negated, 5 as -5 (-EIO). An offline device and a removed one
// both give -19 (-ENODEV).
TEST_F(UktSoundTriggerAdapterTest, CommandFailuresAreReturned) {
  dsp_.FailNext(0xe3, 5);
  EXPECT_EQ(adapter_->StartDetectionInDsp(1), -5);
  dsp_.SetOnline(false);
  EXPECT_EQ(adapter_->SetupEraserInDsp(true), -19);
  dsp_.Remove();
  EXPECT_EQ(adapter_->SetupEraserInDsp(true), -19);
}

TEST_F(UktSoundTriggerAdapterTest, ModelGoesInSixteenKibChunksThenLoads) {
  // 40000 bytes make two full chunks of 16384 and a rest of 7232, so a short last chunk is covered
  // as well.
  Bytes model(40000);
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(adapter_->LoadSoundModelToDsp(1, static_cast<int>(model.size()),
                                          reinterpret_cast<const char*>(model.data())),
            0);
  const auto chunks = dsp_.ModelChunks();
  ASSERT_EQ(chunks.size(), 3u);
  const uint32_t offsets[] = {0, 16384, 32768};
  const size_t sizes[] = {16384, 16384, 7232};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chunks[i].command_id, 0x104);
    EXPECT_EQ(chunks[i].offset, offsets[i]);
    EXPECT_EQ(chunks[i].bytes,
              Bytes(model.begin() + offsets[i], model.begin() + offsets[i] + sizes[i]));
  }
  const auto commands = TakeCommands();
  ASSERT_EQ(commands.size(), 4u);
  // The chunk command carries just the offset, 16384 = 0x4000, as its four payload bytes. The
  // model bytes are recorded separately by the simulator.
  EXPECT_EQ(commands[1], (Bytes{0, 0, 12, 0, 0x04, 1, 0, 0, 0, 0x40, 0, 0}));
  // The load command comes after the last chunk and has no payload.
  EXPECT_EQ(commands[3], (Bytes{0, 0, 8, 0, 0x05, 1, 0, 0}));
  EXPECT_TRUE(dsp_.ModelLoaded(1));

  // Ambient types use their own ids.
  ASSERT_EQ(adapter_->LoadSoundModelToDsp(3, 4, "abcd"), 0);
  // TakeCommands() emptied the record above, so these two ids, chunk and load for type 3, come
  // from this one call.
  EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0x11f, 0x120}));
}

// The type is checked when the chunk command is built. That has to happen before model bytes are
// written, or they would end up in front of the next model.
TEST_F(UktSoundTriggerAdapterTest, BadModelTypeWritesNothing) {
  platform::testing::LogCapture log;
  EXPECT_EQ(adapter_->LoadSoundModelToDsp(4, 4, "abcd"), -22);
  EXPECT_TRUE(log.Contains("CreateWriteModelCommand: wrong model type: 4"));
  EXPECT_TRUE(log.Contains("WriteSoundModelData: Create write command failure"));
  EXPECT_TRUE(dsp_.Commands().empty());
  // The model node holds none of those bytes: the next chunk is only its own.
  ASSERT_EQ(adapter_->LoadSoundModelToDsp(1, 2, "xy"), 0);
  ASSERT_EQ(dsp_.ModelChunks().size(), 1u);
  // Had the refused call left its bytes behind, "abcd" would show up here together with "xy".
  EXPECT_EQ(dsp_.ModelChunks()[0].bytes, (Bytes{'x', 'y'}));
}

TEST_F(UktSoundTriggerAdapterTest, FailedChunkEndsTheLoadBeforeTheLoadCommand) {
  dsp_.FailNext(0x104, 5);
  // 20000 bytes need two chunks. The first one fails, so neither the second chunk nor the load
  // command 0x105 follows.
  EXPECT_EQ(adapter_->LoadSoundModelToDsp(1, 20000, std::string(20000, 'm').c_str()), -5);
  EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0x104}));
  EXPECT_FALSE(dsp_.ModelLoaded(1));
  // The next load starts clean.
  dsp_.ClearCommands();
  ASSERT_EQ(adapter_->LoadSoundModelToDsp(1, 3, "new"), 0);
  ASSERT_EQ(dsp_.ModelChunks().size(), 1u);
  EXPECT_EQ(dsp_.ModelChunks()[0].bytes, (Bytes{'n', 'e', 'w'}));
}

TEST_F(UktSoundTriggerAdapterTest, LibraryQuery) {
  dsp_.SetLibrary(5, "hexagon");
  auto library = adapter_->GetLibraryArchitecture();
  ASSERT_TRUE(library.has_value());
  EXPECT_EQ(library->version, 5u);
  EXPECT_EQ(library->architecture, "hexagon");
  const auto commands = TakeCommands();
  ASSERT_EQ(commands.size(), 1u);
  // Far longer than the 8 to 16 bytes of the other commands: 68 bytes follow the header.
  EXPECT_EQ(commands[0].size(), 76u);
  EXPECT_EQ(commands[0][4], 0x1a);
  dsp_.FailNext(0x11a, 5);
  // A failed query yields an empty result, not the values of the earlier successful one.
  EXPECT_FALSE(adapter_->GetLibraryArchitecture().has_value());
}

TEST_F(UktSoundTriggerAdapterTest, Notifications) {
  // -7 is not a type the adapter reports, so finding it again after a read means the output was
  // left untouched.
  int type = -7;
  std::string payload;
  EXPECT_EQ(adapter_->ReadDspNotification(&type, &payload), -22);  // no file yet
  // Asking for the descriptor is what makes reading possible. Before it, and again after the reset
  // at the end, reads return -22.
  ASSERT_GE(adapter_->GetNotificationFileDescriptor(), 0);

  const std::string forty(40, 'p');
  struct Row {
    const char* name;
    std::function<bool()> send;
    int type;
    std::string payload;
  };
  // An unknown id is reported as type 0, while a short record or an empty queue leaves the outputs
  // alone. The read returns 0 in each of these cases, so a caller has to look at the type and not
  // at the status.
  const std::vector<Row> rows = {
      {"hotword", [&] { return dsp_.Notify(0xf1, "ignored"); }, 1, ""},
      {"ambient, payload cut at 32", [&] { return dsp_.Notify(0x103, forty); }, 2,
       std::string(32, 'p')},
      {"ambient break", [&] { return dsp_.Notify(0x11e, "song"); }, 3, "song"},
      {"unknown id", [&] { return dsp_.Notify(0x55); }, 0, ""},
      {"short record", [&] { return dsp_.NotifyRaw(Bytes(10, 1)); }, -7, ""},
      {"nothing to read", [] { return true; }, -7, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.send());
    // Restores the markers, so a type or payload from the previous row cannot pass for a result of
    // this one.
    type = -7;
    payload.clear();
    EXPECT_EQ(adapter_->ReadDspNotification(&type, &payload), 0);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(payload, row.payload);
  }
  adapter_->ResetNotificationFileDescriptor();
  EXPECT_EQ(adapter_->ReadDspNotification(&type, &payload), -22);
}

TEST_F(UktSoundTriggerAdapterTest, AmbientAudioIsMuLawDecoded) {
  // The cast to a byte wraps, so the 1024 codes run through all 256 values four times.
  Bytes codes(1024);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(dsp_.QueueAmbientAudio(codes));
  std::vector<int16_t> samples(1024, 0x5a5a);
  // Every code byte becomes one 16-bit sample: 1024 bytes from the DSP fill the 2048 bytes asked
  // for.
  ASSERT_EQ(adapter_->ReadDspBuffer(2, reinterpret_cast<char*>(samples.data()), 2048, 1), 2048);
  for (size_t i = 0; i < codes.size(); ++i) {
    ASSERT_EQ(samples[i], IndependentMuLaw(codes[i])) << "code " << i;
  }
  EXPECT_EQ(samples[0xff], 0);
  EXPECT_EQ(samples[0x00], -32124);
  EXPECT_EQ(samples[0x80], 32124);

  // 2050 bytes is one sample more than the read above and is refused. On the next line the size is
  // small and it is type 5 that is refused.
  EXPECT_EQ(adapter_->ReadDspBuffer(3, reinterpret_cast<char*>(samples.data()), 2050, 1), -22);
  EXPECT_EQ(adapter_->ReadDspBuffer(5, reinterpret_cast<char*>(samples.data()), 2, 1), -22);
}

TEST_F(UktSoundTriggerAdapterTest, HotwordAudioKeepsTheFirstChannelForMono) {
  // The channels hold i and -i, so a sample taken from the wrong channel differs for every i but
  // 0.
  std::vector<int16_t> stereo(2048);
  for (int i = 0; i < 1024; ++i) {
    stereo[2 * i] = static_cast<int16_t>(i);
    stereo[2 * i + 1] = static_cast<int16_t>(-i);
  }
  Bytes bytes(reinterpret_cast<uint8_t*>(stereo.data()),
              reinterpret_cast<uint8_t*>(stereo.data()) + 4096);
  ASSERT_TRUE(dsp_.QueueHotwordAudio(bytes));
  std::vector<int16_t> mono(1024, 0x5a5a);
  // The DSP delivers two channels, so 2048 mono bytes use up all 4096 queued bytes. The same data
  // has to be queued again for the stereo read.
  ASSERT_EQ(adapter_->ReadDspBuffer(1, reinterpret_cast<char*>(mono.data()), 2048, 1), 2048);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(mono[i], i);

  ASSERT_TRUE(dsp_.QueueHotwordAudio(bytes));
  std::vector<int16_t> copy(2048);
  ASSERT_EQ(adapter_->ReadDspBuffer(1, reinterpret_cast<char*>(copy.data()), 4096, 2), 4096);
  EXPECT_EQ(copy, stereo);
  // One byte above the sizes that worked: 4096 for two channels and, on the next line, 2048 for
  // one.
  EXPECT_EQ(adapter_->ReadDspBuffer(1, reinterpret_cast<char*>(copy.data()), 4097, 2), -22);
  EXPECT_EQ(adapter_->ReadDspBuffer(1, reinterpret_cast<char*>(copy.data()), 2049, 1), -22);
}

TEST_F(UktSoundTriggerAdapterTest, PartialReadReturnsTheErrorAndDecodesNothing) {
  ASSERT_TRUE(dsp_.QueueAmbientAudio(Bytes(100, 0x00)));
  std::vector<int16_t> samples(1024, 0x5a5a);
  // The read needs 1024 codes and finds 100, so it runs into the timeout, -110 (-ETIMEDOUT).
  EXPECT_EQ(adapter_->ReadDspBuffer(2, reinterpret_cast<char*>(samples.data()), 2048, 1), -110);
  // Code 0x00 decodes to -32124, so decoding even one of the 100 bytes would overwrite the filler.
  for (int16_t sample : samples) ASSERT_EQ(sample, 0x5a5a);
}

// The result is the trigger time minus the offset between the two clocks. With the DSP at 10 s and
// the boot clock at 9 s the offset is 1 s, so a trigger at 5 s DSP time gives 4 s in nanoseconds.
TEST_F(UktSoundTriggerAdapterTest, HotwordTimestampOnTheBootClock) {
  // DSP clock at 19.2 MHz; the boot clock runs 1 s behind the DSP clock.
  const uint64_t one_second = 19'200'000;
  struct Row {
    const char* name;
    std::function<void()> script;
    int64_t expected;
  };
  // One adapter runs through all rows in order. Each failing row must give -1 and not the value of
  // an earlier trigger, and the last row, 6 s - 1 s = 5 s, shows that the adapter recovers.
  const std::vector<Row> rows = {
      {"trigger at 5 s DSP time",
       [&] {
         dsp_.SetTimestampTicks(5 * one_second);
         dsp_.SetClock(10 * one_second, 9'000'000'000);
       },
       4'000'000'000},
      {"failed timestamp command", [&] { dsp_.FailNext(0x162, 5); }, -1},
      {"offset not above 0",
       [&] {
         dsp_.SetTimestampTicks(5 * one_second);
         dsp_.SetClock(9 * one_second, 9'000'000'000);
       },
       -1},
      {"trigger before the offset",
       [&] {
         dsp_.SetTimestampTicks(one_second / 2);
         dsp_.SetClock(10 * one_second, 9'000'000'000);
       },
       -1},
      {"clock file unreadable", [&] { dsp_.SetClockText("garbage"); }, -1},
      {"fresh trigger again",
       [&] {
         dsp_.SetTimestampTicks(6 * one_second);
         dsp_.SetClock(10 * one_second, 9'000'000'000);
       },
       5'000'000'000},
  };
  ASSERT_GE(adapter_->GetNotificationFileDescriptor(), 0);
  // No hotword has been read yet, so there is no time to report.
  EXPECT_EQ(adapter_->ReadDspTimestamp(1), -1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.script();
    // The order matters for every row: the script prepares the clocks, the trigger is raised and
    // read, audio is read, and then the timestamp is asked for.
    ASSERT_TRUE(dsp_.Hotword());
    int type = 0;
    std::string payload;
    ASSERT_EQ(adapter_->ReadDspNotification(&type, &payload), 0);
    ASSERT_TRUE(dsp_.QueueHotwordAudio(Bytes(256, 1)));
    char buffer[256];
    ASSERT_EQ(adapter_->ReadDspBuffer(1, buffer, sizeof(buffer), 2), 256);
    EXPECT_EQ(adapter_->ReadDspTimestamp(1), row.expected);
    // For the ambient type the answer is 0 in every row, whatever happened to the hotword time.
    EXPECT_EQ(adapter_->ReadDspTimestamp(2), 0);
  }
  // 12 ticks at 19.2 MHz are exactly 625 ns, so no rounding is involved.
  EXPECT_EQ(ukt_ticks_to_nanoseconds(12), 625);
}

TEST_F(UktSoundTriggerAdapterTest, TuningParametersBecomeCommands) {
  EXPECT_EQ(adapter_->SendTuningToDsp(1), 0);
  // Each parameter becomes one command with its id and its 4-byte value. The 8 padding bytes of
  // the second are not sent, and -20 appears as ec ff ff ff.
  EXPECT_EQ(TakeCommands(),
            (std::vector<Bytes>{{0, 0, 12, 0, 0x13, 1, 0, 0, 10, 0, 0, 0},
                                {0, 0, 12, 0, 0x15, 1, 0, 0, 0xec, 0xff, 0xff, 0xff}}));
  EXPECT_EQ(adapter_->SendTuningToDsp(2), 0);
  EXPECT_EQ(dsp_.CommandIds(), (std::vector<uint16_t>{0x159}));
  dsp_.ClearCommands();
  EXPECT_EQ(adapter_->SendTuningToDsp(0), 0);  // no such tuning
  EXPECT_TRUE(dsp_.Commands().empty());
}

// Parameters are sent while walking, so those ahead of the bad one have already reached the DSP
// when -22 is returned. Nothing after the bad one is sent.
TEST_F(UktSoundTriggerAdapterTest, TuningWalkStopsAtBadParameters) {
  struct Row {
    const char* name;
    Bytes blob;
    std::vector<uint16_t> sent;
  };
  Bytes overlong = Param(0x115, 2);
  // Byte 4 is the lowest byte of the length field, so the length changes from 4 to 200.
  overlong[4] = 200;  // length runs past the entry
  Bytes truncated = Param(0x117, 3);
  // Two of the twelve bytes are cut off, which leaves an incomplete value.
  truncated.resize(10);
  const std::vector<Row> rows = {
      {"unsupported id", Cat({Param(0x113, 1), Param(0x114, 2), Param(0x115, 3)}), {0x113}},
      {"length past the entry", Cat({Param(0x113, 1), overlong}), {0x113}},
      {"truncated parameter", Cat({Param(0x113, 1), truncated}), {0x113}},
      {"length below the value", Cat({Param(0x113, 1), Param(0x129, 5, 2)}), {0x113}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MakeAdapter(TuningFile({{0, row.blob}}));
    // Must come after MakeAdapter(), so that the ids compared below stem from the tuning call
    // alone.
    dsp_.ClearCommands();
    EXPECT_EQ(adapter_->SendTuningToDsp(1), -22);
    EXPECT_EQ(dsp_.CommandIds(), row.sent);
  }
}

TEST_F(UktSoundTriggerAdapterTest, TuningFileProblems) {
  platform::testing::LogCapture log;
  // An absent file does not stop construction. It is logged there, and later requests for data
  // return nothing.
  UktSoundTriggerTuningManager missing("/vendor/etc/ostrevan/none.kqrt");
  EXPECT_TRUE(log.Contains("failed to open tuning file:/vendor/etc/ostrevan/none.kqrt"));
  EXPECT_TRUE(missing.GetTuningData(1).empty());
  EXPECT_TRUE(log.Contains("GetTuningData: Tuning file doesn't exist"));

  root_.WriteFile(kTuningPath, TuningFile({{0, Param(0x113, 1)}}, 2));
  UktSoundTriggerTuningManager old_version(kTuningPath);
  EXPECT_TRUE(log.Contains("incorrect version of tuning file"));
  // A version other than 1 is logged, but the entries are still parsed and handed out.
  EXPECT_EQ(old_version.GetTuningData(1).size(), 1u);
  EXPECT_TRUE(old_version.GetTuningData(3).empty());
  EXPECT_TRUE(log.Contains("Tuning type is not support"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
