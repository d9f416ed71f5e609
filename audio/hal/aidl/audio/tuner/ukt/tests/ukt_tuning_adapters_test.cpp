/*
 * Drives the tuning adapters against a simulated DSP and a simulated sound card and checks the
 * exact traffic they produce. The adapters in the first fixture share one command channel, and the
 * DSP behind it is reached through a single global object that records what it receives. Most
 * checks are tables of rows: clear the recorded commands, run one operation, then compare the list
 * with the expected one. The later tests cover size limits, an offline DSP, missing channels, and
 * the adapters that work through mixer controls, where the card must be installed before the mixer
 * is opened.
 */
#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_telephony_volume_adapter.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {
namespace {

using platform::sim::UktAddress;
using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOut = 0;
constexpr uint8_t kIn = 1;

// The texts were logged in this order (other lines may come between).
bool InOrder(const platform::testing::LogCapture& log, const std::vector<std::string>& texts) {
  // One pass with a single cursor: an entry can satisfy at most one text, so two expected texts
  // need two separate log entries even if one line holds both. An empty list of texts is in order
  // at once.
  size_t next = 0;
  for (const auto& entry : log.Entries()) {
    if (next < texts.size() && entry.message.find(texts[next]) != std::string::npos) ++next;
  }
  return next == texts.size();
}

Bytes Sequence(size_t n) {
  Bytes bytes(n);
  // The cast wraps after 255, so byte 256 is 0 again; the long buffers in the size test rely on
  // length, not on distinct values.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// The head is taken by value, so the caller's block header is extended as a copy and the shared
// data buffer stays unchanged.
Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

UktCommand Command(UktCommand::Kind kind, UktAddress address, uint32_t id, int32_t value,
                   Bytes bytes = {}) {
  UktCommand command;
  command.kind = kind;
  command.address = address;
  command.parameter_id = id;
  command.value = value;
  command.bytes = std::move(bytes);
  return command;
}
UktCommand Set(UktAddress address, uint32_t id, int32_t value) {
  return Command(UktCommand::Kind::kSet, address, id, value);
}
UktCommand Get(UktAddress address, uint32_t id, int32_t value) {
  return Command(UktCommand::Kind::kGet, address, id, value);
}
UktCommand Bulk(UktAddress address, Bytes bytes) {
  // A bulk command carries its ids and sizes inside the bytes, so parameter id and value stay 0
  // here and must be 0 in the recorded command too.
  return Command(UktCommand::Kind::kBulk, address, 0, 0, std::move(bytes));
}
UktCommand SetGetBulk(UktAddress address, Bytes bytes) {
  return Command(UktCommand::Kind::kSetGetBulk, address, 0, 0, std::move(bytes));
}
UktCommand Common(uint8_t direction, int32_t code) {
  // A common command has no target block or component: both are 0, only the direction is filled
  // in, and the code travels in the value field.
  return Command(UktCommand::Kind::kCommon, {0, 0, direction}, 0, code);
}
CompensationData Entry(std::vector<float> data, int32_t type) {
  CompensationData entry;
  entry.data = std::move(data);
  entry.type = type;
  return entry;
}

// The command channel is declared before the adapters because each one takes its address; members
// are destroyed in reverse, so the channel outlives them. The volume and Pellavox adapters get a
// null mixer, since this fixture only exercises what they send to the DSP. The 40 given to the
// transaural adapter comes back as the component id in its expected addresses.
class UktTuningAdaptersTest : public ::testing::Test {
 protected:
  platform::testing::TempRoot root_;
  UktTuningCommands commands_;
  UktFmTuningAdapter fm_{&commands_};
  UktQuorv3TuningAdapter quorv3_{&commands_};
  UktFmVolumeAdapter fm_volume_{&commands_, nullptr};
  UktQuorv3VolumeAdapter quorv3_volume_{&commands_, nullptr};
  UktRecordTuningAdapter record_{&commands_};
  UktMicrophoneCompensationAdapter microphone_{&commands_};
  UktTelephonySpeakerCompensationTuningBridge speaker_{&commands_};
  UktPellavoxAdapter pellavox_{&commands_, nullptr};
  UktPlaybackTuningAdapter playback_{&commands_};
  UktWavesNxAdapter waves_nx_{&commands_};
  UktQuenbirlTuningAdapter quenbirl_{&commands_};
  UktTransauralTuningAdapter transaural_{&commands_, 40};
  UktMultipleChannelPostProcessSwitchBridge post_process_{&commands_};
};

// Every operation's exact command on the DSP node.
TEST_F(UktTuningAdaptersTest, EveryOperationSendsItsAddressIdAndBytes) {
  const Bytes data8 = Sequence(8);
  const Bytes data100 = Sequence(100);
  // The lambdas capture this by reference, so the reset in the loop reaches the next operation as
  // a fresh 16-byte capacity.
  size_t reply_size = 16;
  uint8_t reply[16];
  int value = 0;
  // The seeded 42 must be overwritten by the "Fm set parameter" row before the "Fm get parameter"
  // row reads -3. Those two rows therefore depend on their order in the table.
  UktDsp::Get().SetParameterValue({19, 3, kOut}, 7, 42);
  // Little-endian block: a 12-byte header followed by three 8-byte records, so the payload size is
  // 24 and the total is 12 + 24 = 36 (0x24). The 0xFF bytes fill the fields a record does not set.
  const Bytes voice_config = {0,    0,    0x24, 0,    0x10, 0,    0,    0,
                              0x18, 0,    0,    0,  // kind 0, 36, id 16, 24
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00,   // band 2
                              0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x01, 0x00,   // mic 3, aec 1
                              0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};  // dl_ch 2
  // Two records of id, byte size and floats, with no total length in front. Type 0 becomes id 0x10
  // with 1.0 and 2.0 (00 00 80 3F, 00 00 00 40); type 1 becomes id 0x11 with 3.0 and 4.0. Each
  // record is 8 + 8 = 16 bytes.
  const Bytes left_right = {0x10, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0,    0x40,
                            0x11, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40};

  // An empty expected list is a real check: the operation must succeed and still send nothing.
  struct Row {
    const char* name;
    std::function<bool()> operation;
    std::vector<UktCommand> expected;
  };
  // In rows with a 12-byte header the first two bytes are the kind (2 for a bulk write, 3 for
  // set-get, 0 for configuration and volume table), the next two the total length, then come the
  // id and the payload size. For 100 bytes the total is 112 (0x70) and the size 100 (0x64). The
  // volume table puts two 32-bit words before its data, so 8 bytes give a size of 16 and a total
  // of 28.
  const std::vector<Row> rows = {
      {"Quorv3 uplink of 100 bytes", [&] { return quorv3_.WriteUpLinkTuningBuffer(data100.data(), 100); },
       {Bulk({19, 24, kOut},
             Concat({0x02, 0x00, 0x70, 0x00, 0x13, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00}, data100))}},
      {"Quorv3 downlink", [&] { return quorv3_.WriteDownLinkTuningBuffer(data8.data(), 8); },
       {Bulk({19, 24, kOut}, Concat({2, 0, 20, 0, 20, 0, 0, 0, 8, 0, 0, 0}, data8))}},
      {"Quorv3 others do nothing", [&] {
         // The chain stops at the first false, so the row passes only if all four calls report
         // success; the empty list then proves that none of them reached the DSP.
         return quorv3_.SetBulk(data8.data(), 8) && quorv3_.SetParameter(1, 2) &&
                quorv3_.WriteConfiguration(1, 2, 3, 4) && quorv3_.SetMcps(1);
       },
       {}},
      {"Fm uplink", [&] { return fm_.WriteUpLinkTuningBuffer(data8.data(), 8); },
       {Bulk({19, 3, kOut}, Concat({2, 0, 20, 0, 16, 0, 0, 0, 8, 0, 0, 0}, data8))}},
      {"Fm downlink uses the same id", [&] { return fm_.WriteDownLinkTuningBuffer(data8.data(), 8); },
       {Bulk({19, 3, kOut}, Concat({2, 0, 20, 0, 16, 0, 0, 0, 8, 0, 0, 0}, data8))}},
      {"Fm set bulk", [&] { return fm_.SetBulk(data8.data(), 8); },
       {Bulk({19, 3, kOut}, Concat({2, 0, 20, 0, 16, 0, 0, 0, 8, 0, 0, 0}, data8))}},
      {"Fm set-get bulk of 8 bytes", [&] { return fm_.SetGetBulk(data8.data(), 8, reply, reply_size); },
       {SetGetBulk({19, 3, kOut}, Concat({3, 0, 20, 0, 16, 0, 0, 0, 8, 0, 0, 0}, data8))}},
      {"Fm get bulk does nothing", [&] { return fm_.GetBulk(reply, reply_size); }, {}},
      {"Fm set parameter", [&] { return fm_.SetParameter(7, -3); }, {Set({19, 3, kOut}, 7, -3)}},
      {"Fm get parameter", [&] { return fm_.GetParameter(7, value) && value == -3; },
       {Get({19, 3, kOut}, 7, 0)}},
      {"Fm configuration", [&] { return fm_.WriteConfiguration(3, 2, 1, 2); },
       {Bulk({19, 3, kOut}, voice_config)}},
      {"Fm volume table", [&] { return fm_.WriteVolumeTable(data8.data(), 8, 5, 0x01020304); },
       {Bulk({19, 3, kOut}, Concat({0, 0, 28, 0, 17, 0, 0, 0, 16, 0, 0, 0, 5, 0, 0, 0, 4, 3, 2, 1},
                                   data8))}},
      {"SetMcps(449)", [&] { return fm_.SetMcps(449); }, {Set({19, 31, kOut}, 1, 0)}},
      {"SetMcps(450)", [&] { return fm_.SetMcps(450); }, {Set({19, 31, kOut}, 0, 0)}},
      {"Fm volume index", [&] { return fm_volume_.SetDownlinkVolumeIndex(4); },
       {Set({19, 3, kOut}, 18, 4)}},
      {"Quorv3 volume index", [&] { return quorv3_volume_.SetDownlinkVolumeIndex(5); },
       {Set({19, 24, kOut}, 18, 5)}},
      {"Record tuning buffer", [&] { return record_.WriteTuningBuffer({137, 9}, data8.data(), 8); },
       {Bulk({137, 9, kIn}, data8)}},
      {"Record field dimension", [&] { return record_.WriteMicrophoneFieldDimension(0.5f); },
       {Set({134, 6, kIn}, 16, 0x3F000000)}},
      {"Microphone compensation buffer", [&] { return microphone_.WriteTuningBuffer(data8.data(), 8); },
       {Bulk({139, 41, kIn}, data8)}},
      {"Microphone compensation on", [&] { return microphone_.SetModuleStatus(true); }, {Common(kIn, 355)}},
      {"Microphone compensation off", [&] { return microphone_.SetModuleStatus(false); }, {Common(kIn, 356)}},
      {"Speaker compensation data", [&] {
         // One entry of each type, two floats apiece, gives a complete left and right pair and so
         // the 32 bytes of left_right.
         return speaker_.WriteTuningData({Entry({1.0f, 2.0f}, 0), Entry({3.0f, 4.0f}, 1)});
       },
       {Bulk({19, 39, kOut}, left_right)}},
      {"Speaker compensation on", [&] { return speaker_.SetModuleStatus(true); },
       {Bulk({19, 39, kOut}, {0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0})}},
      {"Pellavox enable", [&] { return pellavox_.Enable(true); }, {Set({138, 33, kOut}, 0, 1)}},
      {"Pellavox bandwidth extension", [&] { return pellavox_.BandwidthExtension(true); },
       {Set({138, 33, kOut}, 20, 1)}},
      {"Pellavox mute", [&] { return pellavox_.Mute(true); }, {Set({19, 34, kOut}, 5, -100)}},
      {"Pellavox unmute", [&] { return pellavox_.Mute(false); }, {Set({19, 34, kOut}, 5, 0)}},
      {"Playback loudspeaker", [&] {
         // The instance selects the block id, 16 for the loudspeaker and 18 for USB, while the
         // component stays 2. The buffer goes out as it is, without the 12-byte header the Fm
         // adapter adds.
         return playback_.WriteReadTuningBuffer(InstanceId::kLoudspeaker, data8.data(), 8, reply, reply_size);
       },
       {SetGetBulk({16, 2, kOut}, data8)}},
      {"Playback USB", [&] {
         return playback_.WriteReadTuningBuffer(InstanceId::kUsb, data8.data(), 8, reply, reply_size);
       },
       {SetGetBulk({18, 2, kOut}, data8)}},
      {"Waves Nx", [&] {
         // Unlike playback, the USB instance here is sent to block 22, so the block mapping cannot
         // be shared between the two adapters.
         return waves_nx_.WriteReadTuningBuffer(InstanceId::kUsb, data8.data(), 8, reply, reply_size);
       },
       {SetGetBulk({22, 42, kOut}, data8)}},
      {"Quenbirl USB buffer", [&] {
         return quenbirl_.WriteReadTuningBuffer(QuenbirlTargetConfig::kUsb, data8.data(), 8, reply, reply_size);
       },
       {SetGetBulk({18, 25, kOut}, data8)}},
      {"Quenbirl volume 0.5", [&] { return quenbirl_.WriteMediaVolume(QuenbirlTargetConfig::kSpeaker, 0.5f); },
       {Set({16, 25, kOut}, 17, -602)}},
      {"Quenbirl volume 1.0", [&] { return quenbirl_.WriteMediaVolume(QuenbirlTargetConfig::kUsb, 1.0f); },
       {Set({18, 25, kOut}, 17, 0)}},
      {"Quenbirl volume 0 takes the floor", [&] {
         // The logarithm of 0 has no finite value, so the result must be the floor of -12000
         // rather than a converted infinity.
         return quenbirl_.WriteMediaVolume(QuenbirlTargetConfig::kSpeaker, 0.0f);
       },
       {Set({16, 25, kOut}, 17, -12000)}},
      {"Quenbirl volume NaN takes the floor", [&] {
         // NaN compares false with everything, so a plain "less than the minimum" test would let
         // it through to the integer conversion; the row pins it to the floor.
         return quenbirl_.WriteMediaVolume(QuenbirlTargetConfig::kSpeaker,
                                           std::numeric_limits<float>::quiet_NaN());
       },
       {Set({16, 25, kOut}, 17, -12000)}},
      {"Transaural enable speaker", [&] { return transaural_.Enable("speaker"); }, {Set({16, 40, kOut}, 16, 1)}},
      {"Transaural disable usb-dock", [&] { return transaural_.Disable("usb-dock"); },
       {Set({18, 40, kOut}, 16, 0)}},
      {"Post-process switch", [&] { return post_process_.Switch(2); }, {Set({22, 43, kOut}, 0, 2)}},
  };
  // Rows run in table order against the same DSP, so parameter values set by one row are still
  // there for the next; only the recorded commands are cleared.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UktDsp::Get().ClearCommands();
    reply_size = sizeof(reply);
    EXPECT_TRUE(row.operation());
    auto sent = UktDsp::Get().Commands();
    // The recorded commands also hold a reply, which the rows do not spell out. Clearing it keeps
    // the equality check to what was sent.
    for (auto& command : sent) command.reply.clear();
    EXPECT_EQ(sent, row.expected);
  }
}

TEST_F(UktTuningAdaptersTest, RefusalsSendNothing) {
  const Bytes data8 = Sequence(8);
  uint8_t reply[4];
  size_t reply_size = sizeof(reply);
  platform::testing::LogCapture log;
  struct Row {
    const char* name;
    std::function<bool()> operation;
    // Null means that the row demands no particular log line, only a false result and an empty
    // command list.
    const char* log_line;
  };
  const std::vector<Row> rows = {
      {"Transaural of an unknown device", [&] { return transaural_.Enable("hdmi"); },
       "WriteToDsp: Invalid device"},
      {"Switch(-1)", [&] { return post_process_.Switch(-1); }, nullptr},
      {"Playback instance none",
       [&] {
         // The reply buffer and size are valid here, so the instance alone is the reason for the
         // refusal.
         return playback_.WriteReadTuningBuffer(InstanceId::kNone, data8.data(), 8, reply,
                                                reply_size);
       },
       "WriteReadTuningBuffer: Invalid device"},
      {"Quenbirl Bluetooth",
       [&] { return quenbirl_.WriteMediaVolume(QuenbirlTargetConfig::kBluetooth, 0.5f); },
       "WriteMediaVolume: Invalid device"},
      {"Playback volume", [&] { return playback_.WriteMediaVolume(InstanceId::kUsb, 0.5f); },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UktDsp::Get().ClearCommands();
    EXPECT_FALSE(row.operation());
    EXPECT_TRUE(UktDsp::Get().Commands().empty());
    if (row.log_line != nullptr) {
      // The capture is not cleared between rows, so an earlier row's message could satisfy a later
      // one. The expected texts differ in their function name, which keeps the rows apart.
      EXPECT_TRUE(log.Contains(row.log_line, android::base::ERROR));
    }
  }
}

// The header's 16-bit total length must describe the block sent.
TEST_F(UktTuningAdaptersTest, BulkBlocksLongerThanTheLengthFieldAreRefused) {
  // The 12-byte header makes this 65523 + 12 = 65535, the largest total that 16 bits can hold.
  const Bytes largest = Sequence(65523);
  // One byte more gives 65536, which would wrap to a length of 0 in the header, so the block has
  // to be refused instead of cut or sent.
  const Bytes too_long = Sequence(65524);
  platform::testing::LogCapture log;
  EXPECT_TRUE(fm_.SetBulk(largest.data(), largest.size()));
  // ASSERT, because the next lines index the first command and would read past an empty list.
  ASSERT_EQ(UktDsp::Get().Commands().size(), 1u);
  EXPECT_EQ(UktDsp::Get().Commands()[0].bytes.size(), 65535u);
  // Bytes 2 and 3 are the total length, low byte first; 0xFFFF shows that it was stored without
  // wrapping.
  EXPECT_EQ(UktDsp::Get().Commands()[0].bytes[2], 0xFF);
  EXPECT_EQ(UktDsp::Get().Commands()[0].bytes[3], 0xFF);
  // The count further down must cover only the calls that follow.
  UktDsp::Get().ClearCommands();

  EXPECT_FALSE(fm_.SetBulk(too_long.data(), too_long.size()));
  EXPECT_FALSE(quorv3_.WriteUpLinkTuningBuffer(too_long.data(), too_long.size()));
  // A null reply with size 0 is enough, since the oversized request is to be refused whatever the
  // reply buffer is.
  size_t reply_size = 0;
  EXPECT_FALSE(fm_.SetGetBulk(too_long.data(), too_long.size(), nullptr, reply_size));
  // The volume table spends 8 more bytes on its two leading words, so its limit is lower: 65515 +
  // 8 + 12 = 65535 fits, and 65516 does not.
  EXPECT_TRUE(fm_.WriteVolumeTable(largest.data(), 65515, 0, 0));
  EXPECT_FALSE(fm_.WriteVolumeTable(largest.data(), 65516, 0, 0));
  // Of the five calls since the clear, only the 65515-byte table may have reached the DSP.
  ASSERT_EQ(UktDsp::Get().Commands().size(), 1u);
  EXPECT_EQ(UktDsp::Get().Commands()[0].bytes.size(), 65535u);
  // The message gives the size of the whole block, header included, not the 65524 bytes the caller
  // passed.
  EXPECT_TRUE(log.Contains("SetBulk: 65536 bytes do not fit one block, not sent",
                           android::base::ERROR, "AHal::UktFmTuningAdapter"));
}

TEST_F(UktTuningAdaptersTest, FailuresAndMissingChannelsAreReported) {
  platform::testing::LogCapture log;
  // With the DSP offline a send fails, so each adapter must return false and name the address it
  // tried in its own log format.
  UktDsp::Get().SetOnline(false);
  EXPECT_FALSE(fm_.SetMcps(100));
  EXPECT_TRUE(
      log.Contains("SetMcps: failed with block: 19, component id:31", android::base::ERROR));
  EXPECT_FALSE(quorv3_volume_.SetDownlinkVolumeIndex(1));
  EXPECT_TRUE(log.Contains("SetDownlinkVolumeIndex: failed with block: 19, component id:24",
                           android::base::ERROR));
  EXPECT_FALSE(transaural_.Enable("speaker"));
  EXPECT_TRUE(log.Contains(
      "Enable: failed to update tuning address Address {block id = 16, component id = 40, type = "
      "Output}, key 16, value 1",
      android::base::ERROR));
  EXPECT_FALSE(speaker_.SetModuleStatus(false));
  // The 12 bytes are three 32-bit words: id, value size 4 and the status itself.
  EXPECT_TRUE(log.Contains("SetModuleStatus: failed with block: 19, component id:39, size = 12",
                           android::base::ERROR));

  // A null channel is accepted at construction; the failure shows up only when an operation is
  // called, as a false result instead of a crash.
  UktMicrophoneCompensationAdapter no_channel(nullptr);
  EXPECT_FALSE(no_channel.SetModuleStatus(true));
  EXPECT_TRUE(
      log.Contains("SetModuleStatus: tuning commands module is nullptr.", android::base::ERROR));
  UktFmTuningAdapter fm_without_channel(nullptr);
  EXPECT_FALSE(fm_without_channel.SetParameter(1, 1));
}

TEST_F(UktTuningAdaptersTest, SpeakerCompensationWithOneEntryOfAnInvalidTypeSendsNothing) {
  platform::testing::LogCapture log;
  // Type 2 is neither of the two types that map to a record, and there is only one entry, so both
  // checks are hit by the same call.
  EXPECT_FALSE(speaker_.WriteTuningData({Entry({1.0f, 2.0f}, 2)}));
  EXPECT_TRUE(UktDsp::Get().Commands().empty());
  // The order shows that a wrong entry count is logged but does not end the call: the entry is
  // still examined, and the refusal comes after the type check.
  EXPECT_TRUE(InOrder(log, {"WriteTuningData: invalid parameters", "WriteTuningData: invalid type",
                            "WriteTuningData: invalid data 0: 16"}));
  // Odd and empty entries are skipped.
  EXPECT_FALSE(speaker_.WriteTuningData({Entry({1.0f}, 0), Entry({}, 1)}));
  // With every entry skipped there is nothing to send. The call still returns false, but the
  // message is a warning, not an error.
  EXPECT_TRUE(log.Contains("WriteTuningData: no valid data", android::base::WARNING));
}

// The value is 2000 * log10(volume). For 0.5 that is -602.06, which truncates to -602, where
// rounding down would give -603. 1e-06 lands on the floor of -12000, and negative input, which has
// no logarithm, takes the floor as well.
TEST(UktQuenbirlVolumeTest, MillibelsTruncateTowardZero) {
  EXPECT_EQ(UktQuenbirlTuningAdapter::MediaVolumeValue(1.0f), 0);
  EXPECT_EQ(UktQuenbirlTuningAdapter::MediaVolumeValue(0.5f), -602);
  EXPECT_EQ(UktQuenbirlTuningAdapter::MediaVolumeValue(1e-06f), -12000);
  EXPECT_EQ(UktQuenbirlTuningAdapter::MediaVolumeValue(-1.0f), -12000);
  EXPECT_EQ(UktQuenbirlTuningAdapter::MediaVolumeValue(-std::numeric_limits<float>::infinity()),
            -12000);
}

// Gives the mixer-based adapters a card with only the controls they use. Both Pellavox controls
// start at 1, as if an earlier run had left the module loaded and moved.
class UktMixerAdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = platform::sim::SoundCards::Install(R"(<sound_card number="0" name="ukt">
      <control name="Incall Mic Mute" type="int" min="0" max="1"/>
      <control name="Incall Sink Mute" type="int" min="0" max="1"/>
      <control name="PVX Module Load" type="int" min="0" max="1" value="1"/>
      <control name="Enable PVX ON VOIP" type="int" min="0" max="1" value="1"/>
    </sound_card>)");
    // Later lines use the card and the open mixer without checking, so a failed setup has to stop
    // the test here.
    ASSERT_NE(card_, nullptr);
    ASSERT_TRUE(mixer_.Open(0));
  }
  // The installed cards are global, so without this reset the card would still be present for the
  // next test.
  void TearDown() override { platform::sim::SoundCards::Reset(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
};

TEST_F(UktMixerAdaptersTest, CallMutesUseTheIncallControls) {
  UktTuningCommands commands;
  UktFmVolumeAdapter volume(&commands, &mixer_);
  // The getter returns an optional: false means the control was read as unmuted, which differs
  // from nullopt, where it could not be read.
  EXPECT_EQ(volume.GetUplinkMute(), false);
  EXPECT_TRUE(volume.SetUplinkMute(true));
  EXPECT_EQ(card_->Control("Incall Mic Mute").Value(), 1);
  EXPECT_EQ(volume.GetUplinkMute(), true);
  EXPECT_TRUE(volume.SetDownlinkMute(true));
  EXPECT_EQ(card_->Control("Incall Sink Mute").Value(), 1);

  // Without a mixer a write reports false and a read reports nullopt, so an unknown mute state is
  // not mistaken for unmuted.
  UktQuorv3VolumeAdapter without_mixer(&commands, nullptr);
  EXPECT_FALSE(without_mixer.SetUplinkMute(true));
  EXPECT_EQ(without_mixer.GetUplinkMute(), std::nullopt);

  platform::testing::LogCapture log;
  platform::sim::SoundCards::Reset();
  // This mixer is never opened, so the adapter has a valid pointer but cannot find the control, a
  // different path from the null mixer above.
  utils::mixer::TinyalsaMixer closed;
  UktFmVolumeAdapter broken(&commands, &closed);
  EXPECT_EQ(broken.GetUplinkMute(), std::nullopt);
  EXPECT_TRUE(log.Contains("GetUplinkMute: invalid control Incall Mic Mute", android::base::ERROR,
                           "AHal::UktTelephonyVolumeAdapter"));
}

TEST_F(UktMixerAdaptersTest, PellavoxLeftLoadedIsMovedBackAndUnloaded) {
  platform::testing::LogCapture log;
  UktTuningCommands commands;
  // Construction alone must do the clean-up, which is why the capture is started before it and the
  // controls are checked before any method is called.
  UktPellavoxAdapter pellavox(&commands, &mixer_);
  EXPECT_EQ(card_->Control("Enable PVX ON VOIP").Value(), 0);
  EXPECT_EQ(card_->Control("PVX Module Load").Value(), 0);
  // The module has to be moved back before it is unloaded; the final values of 0 alone would not
  // show the order.
  EXPECT_TRUE(InOrder(log, {"Move: MoveToCell", "Load: Unload"}));

  EXPECT_TRUE(pellavox.Load(true));
  EXPECT_TRUE(pellavox.Move(true));
  EXPECT_EQ(card_->Control("Enable PVX ON VOIP").Value(), 1);
  // Only the load control refuses writes from here on, so the false result comes from the unload
  // itself.
  card_->Control("PVX Module Load").FailWrites(true);
  EXPECT_FALSE(pellavox.Load(false));
  EXPECT_TRUE(log.Contains("Load: Failed to Unload module.", android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
