/*
 * Tests the tuning parser on buffers built byte by byte, and the device-file and command helpers
 * against a simulated sound trigger DSP. TuningBuffer() supplies a small valid file that the tests
 * read, cut short or corrupt. The node test depends on its order: it first shows how the helpers
 * fail without a node, then installs the DSP and repeats the calls. The last test pins the tick
 * conversion to exact values.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"
#include "platform/ukt_utils/ostrevan_config_parser.h"
#include "platform/ukt_utils/ukt_command_executor.h"
#include "platform/ukt_utils/ukt_file.h"

namespace zorbel::audio_utils {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first, as the parser expects: 62 becomes 62, 0, 0, 0.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 12-byte header, then three entries with 12-byte headers and payloads of 2, 1 and 0 bytes, 51
// bytes in all. The first entry's size field is at offset 20.
Bytes TuningBuffer() {
  Bytes out = {'K', 'Q', 'R', 'T'};
  Put32(out, 1);
  Put32(out, 3);
  for (auto [key, type, payload] : {std::tuple{0u, 4u, Bytes{1, 2}}, std::tuple{0x56u, 4u, Bytes{3}},
                                    std::tuple{0u, 4u, Bytes{}}}) {
    Put32(out, key);
    Put32(out, type);
    Put32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  return out;
}

TEST(OstrevanConfigParserTest, EntriesByKeyAndType) {
  const Bytes buffer = TuningBuffer();
  OstrevanConfigParser parser;
  uint32_t version = 0;
  ASSERT_TRUE(parser.ParseTuningBuffer(buffer.data(), buffer.size(), &version));
  EXPECT_EQ(version, 1u);
  const auto defaults = parser.GetTuningDataVector(0, 4);
  // The entry with an empty payload counts as well.
  ASSERT_EQ(defaults.size(), 2u);
  EXPECT_EQ(defaults[0].size, 2u);
  EXPECT_EQ(defaults[0].data[1], 2);
  EXPECT_EQ(defaults[1].size, 0u);
  EXPECT_EQ(parser.GetTuningDataVector(0x56, 4).size(), 1u);
  EXPECT_TRUE(parser.GetTuningDataVector(0x56, 3).empty());
  EXPECT_NE(parser.tuning_file_value(), 0u);
}

TEST(OstrevanConfigParserTest, CaptureTuningEntriesCarryTheirAddress) {
  Bytes buffer = {'K', 'Q', 'R', 'T'};
  Put32(buffer, 1);
  Put32(buffer, 1);
  Put32(buffer, 62);
  Put32(buffer, 3);
  Put32(buffer, 5);
  // Block id 137 and component id 9 come first, so 3 of the 5 bytes remain as data.
  buffer.insert(buffer.end(), {137, 9, 7, 8, 9});
  OstrevanConfigParser parser;
  ASSERT_TRUE(parser.ParseTuningBuffer(buffer.data(), buffer.size(), nullptr));
  const auto entries = parser.GetTuningDataVector(62, 3);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].block_id, 137);
  EXPECT_EQ(entries[0].component_id, 9);
  ASSERT_EQ(entries[0].size, 3u);
  EXPECT_EQ(entries[0].data[0], 7);
  // Without room for the address the file is refused.
  buffer[20] = 1;
  // 24 header bytes plus the 1 payload byte now claimed, so the buffer is complete and only the
  // two-byte address is lacking. The failed parse also resets the value left by the successful
  // one.
  buffer.resize(25);
  EXPECT_FALSE(parser.ParseTuningBuffer(buffer.data(), buffer.size(), nullptr));
  EXPECT_EQ(parser.tuning_file_value(), 0u);
}

TEST(OstrevanConfigParserTest, RefusesBuffersThatAreNotWholeFiles) {
  const Bytes good = TuningBuffer();
  // Covers each shorter length down to zero. Even one missing byte cuts into the last entry's
  // header, as that entry has no payload.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    OstrevanConfigParser parser;
    uint32_t version = 0;
    EXPECT_FALSE(parser.ParseTuningBuffer(good.data(), cut, &version));
    EXPECT_TRUE(parser.GetTuningDataVector(0, 4).empty());
  }
  Bytes huge = good;
  huge[20] = 0xff;  // first entry claims ~4 GiB
  huge[21] = 0xff;
  huge[22] = 0xff;
  huge[23] = 0xff;
  OstrevanConfigParser parser;
  EXPECT_FALSE(parser.ParseTuningBuffer(huge.data(), huge.size(), nullptr));
  Bytes magic = good;
  magic[0] = 'X';
  EXPECT_FALSE(parser.ParseTuningBuffer(magic.data(), magic.size(), nullptr));
}

TEST(UktUtilsTest, NodesAndCommands) {
  platform::testing::TempRoot root;
  File missing("/dev/zuq-sound_trigger", O_RDWR);
  EXPECT_FALSE(missing.Open(20, 50000));  // no node: fails at once
  EXPECT_EQ(missing.PollIn(0), -EBADF);

  UktCommandExecutor executor("/dev/zuq-sound_trigger", O_RDWR | O_NONBLOCK, 4096);
  uint8_t command[16] = {0, 1, 16, 0, 0x62, 0x01};
  EXPECT_EQ(executor.Execute(command, sizeof(command)), -ENODEV);  // not open

  platform::sim::SoundTriggerDsp dsp;
  ASSERT_TRUE(dsp.Install());
  dsp.SetTimestampTicks(0x1122334455667788ull);
  ASSERT_TRUE(executor.Open(20, 50000));
  EXPECT_EQ(executor.Execute(command, sizeof(command)), 0);
  uint64_t ticks;
  // The reply arrives in the command's own buffer, with the timestamp in bytes 8 to 15.
  memcpy(&ticks, command + 8, 8);
  EXPECT_EQ(ticks, 0x1122334455667788ull);
  // One byte more than the 4096 given to the constructor. The single recorded command below shows
  // that this one did not reach the DSP.
  EXPECT_EQ(executor.Execute(command, 4097), -EINVAL);
  executor.Close();
  ASSERT_EQ(dsp.Commands().size(), 1u);

  File pcm("/dev/zuq-hotword_pcm", O_RDONLY | O_NONBLOCK);
  ASSERT_TRUE(pcm.Open(1, 0));
  // With a zero timeout an empty node reports a timeout at once; queued audio makes the same call
  // succeed.
  EXPECT_EQ(pcm.PollIn(0), -ETIMEDOUT);
  ASSERT_TRUE(dsp.QueueHotwordAudio({1, 2, 3}));
  EXPECT_EQ(pcm.PollIn(0), 0);
  uint8_t bytes[8];
  EXPECT_EQ(pcm.Read(bytes, sizeof(bytes)), 3);
}

TEST(UktUtilsTest, DspClockInNanoseconds) {
  EXPECT_EQ(ukt_ticks_to_nanoseconds(0), 0);
  // 19,200,000 ticks make one second, so 12 ticks are exactly 625 ns. For a day of ticks,
  // multiplying by 1,000,000,000 before dividing would overflow 64 bits.
  EXPECT_EQ(ukt_ticks_to_nanoseconds(19'200'000), 1'000'000'000);
  EXPECT_EQ(ukt_ticks_to_nanoseconds(12), 625);
  // Large tick counts stay exact: one day of ticks.
  EXPECT_EQ(ukt_ticks_to_nanoseconds(19'200'000ull * 86400), 86'400'000'000'000);
}

}  // namespace
}  // namespace zorbel::audio_utils
