/*
 * Checks the packet accessors, the whole-frame test, the text form and copying, with packets
 * written out byte by byte. Three helpers build common well-formed packets; the table-driven tests
 * add short, overlong and unframed ones. Each table row runs under SCOPED_TRACE, so a failure
 * names the row that caused it.
 */
#include "bluetooth_hal/hal_packet/hal_packet.h"

#include <gtest/gtest.h>

#include <numeric>

namespace bluetooth_hal::hci {
namespace {

// A command without parameters: opcode 0x0C03 low byte first, then length 0.
HalPacket HciReset() { return HalPacket{0x01, 0x03, 0x0c, 0x00}; }

// Command Complete for `opcode` with `status`.
HalPacket CommandComplete(uint16_t opcode, uint8_t status) {
  // The third byte is the payload length 4: one count byte, two opcode bytes and the status.
  return HalPacket{0x04, 0x0e, 0x04, 0x01, static_cast<uint8_t>(opcode),
                   static_cast<uint8_t>(opcode >> 8), status};
}

// Here the status comes before the opcode, at offset 3, while Command Complete carries it last, at
// offset 6.
HalPacket CommandStatus(uint8_t status, uint16_t opcode) {
  return HalPacket{0x04, 0x0f, 0x04, status, 0x01, static_cast<uint8_t>(opcode),
                   static_cast<uint8_t>(opcode >> 8)};
}

TEST(HalPacketTest, AccessorsOfWellFormedPackets) {
  EXPECT_EQ(HciReset().GetType(), 0x01);
  EXPECT_EQ(HciReset().GetCommandOpcode(), 0x0c03);
  // An accessor for another packet type answers 0 rather than reading the bytes as its own.
  EXPECT_EQ(HciReset().GetEventCode(), 0);

  const HalPacket complete = CommandComplete(0x0c03, 0x00);
  EXPECT_EQ(complete.GetEventCode(), 0x0e);
  EXPECT_EQ(complete.GetCommandOpcode(), 0);
  EXPECT_EQ(complete.GetCommandOpcodeFromGeneratedEvent(), 0x0c03);
  EXPECT_EQ(complete.GetCommandCompleteEventResult(), 0x00);

  // Reading this event at the Command Complete offsets would give opcode 0x4C01 and result 0xFC,
  // so the test tells the two layouts apart.
  const HalPacket status = CommandStatus(0x0c, 0xfc4c);
  EXPECT_EQ(status.GetCommandOpcodeFromGeneratedEvent(), 0xfc4c);
  EXPECT_EQ(status.GetCommandCompleteEventResult(), 0x0c);
}

TEST(HalPacketTest, ShortPacketsYieldZeroOrNoResult) {
  struct Case {
    const char* name;
    HalPacket packet;
    uint8_t type;
    uint16_t opcode;
    uint8_t event_code;
    uint16_t completed_opcode;
    uint8_t result;
  };
  // A Command Status of 4 bytes already yields its result 0x07, but its opcode stays 0 until 7
  // bytes are there. The ACL row has 0x0E at offset 1 and must still not count as an event.
  const Case cases[] = {
      {"empty", HalPacket{}, 0, 0, 0, 0, 0xFF},
      {"command of 2 bytes", HalPacket{0x01, 0x03}, 0x01, 0, 0, 0, 0xFF},
      {"event of 1 byte", HalPacket{0x04}, 0x04, 0, 0, 0, 0xFF},
      {"command complete of 6 bytes", HalPacket{0x04, 0x0e, 0x04, 0x01, 0x03, 0x0c}, 0x04, 0,
       0x0e, 0, 0xFF},
      {"command status of 4 bytes", HalPacket{0x04, 0x0f, 0x04, 0x07}, 0x04, 0, 0x0f, 0, 0x07},
      {"command status of 6 bytes", HalPacket{0x04, 0x0f, 0x04, 0x07, 0x01, 0x03}, 0x04, 0, 0x0f,
       0, 0x07},
      {"command status of 3 bytes", HalPacket{0x04, 0x0f, 0x04}, 0x04, 0, 0x0f, 0, 0xFF},
      {"acl with event-like bytes", HalPacket{0x02, 0x0e, 0x00, 0x01, 0x00, 0x00, 0x00}, 0x02, 0,
       0, 0, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.packet.GetType(), c.type);
    EXPECT_EQ(c.packet.GetCommandOpcode(), c.opcode);
    EXPECT_EQ(c.packet.GetEventCode(), c.event_code);
    EXPECT_EQ(c.packet.GetCommandOpcodeFromGeneratedEvent(), c.completed_opcode);
    EXPECT_EQ(c.packet.GetCommandCompleteEventResult(), c.result);
  }
}

TEST(HalPacketTest, WholeFrameMeansHeaderLengthAgreesWithSize) {
  std::vector<uint8_t> iso = {0x05, 0x01, 0x00, 0xFF, 0x7F};  // 14-bit length 0x3FFF
  // One indicator and four header bytes precede the 0x3FFF payload bytes; bit 6, set in 0x7F, must
  // not count towards the length.
  iso.resize(5 + 0x3FFF);
  const struct {
    HalPacket packet;
    bool whole;
  } kCases[] = {
      {HciReset(), true},
      {CommandComplete(0x0c03, 0), true},
      {HalPacket{0x02, 0x01, 0x20, 0x01, 0x00, 0xAA}, true},
      {HalPacket{0x03, 0x01, 0x00, 0x00}, true},
      {HalPacket(iso), true},
      {HalPacket{0x70, 0x00, 0x00, 0x00, 0x00}, true},
      {HalPacket{}, false},
      {HalPacket{0x01}, false},
      {HalPacket{0x01, 0x03}, false},
      {HalPacket{0x01, 0x03, 0x0c, 0xff}, false},        // length says 255, none follow
      {HalPacket{0x01, 0x03, 0x0c, 0x00, 0x00}, false},  // one byte too many
      {HalPacket{0x02, 0x01, 0x20, 0x02, 0x00, 0xAA}, false},
      {HalPacket{0x04, 0x0e}, false},
      {HalPacket{0x7E, 0x00, 0x00, 0x00}, false},  // no frame format
      {HalPacket{0x00, 0x00, 0x00, 0x00}, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.packet.ToString());
    EXPECT_EQ(row.packet.IsWholeFrame(), row.whole);
  }
}

TEST(HalPacketTest, ToStringShowsSizeAndLeadingBytes) {
  EXPECT_EQ(HciReset().ToString(16), "(4)[01 03 0c 00]");
  EXPECT_EQ(HalPacket{}.ToString(16), "(0)[]");

  std::vector<uint8_t> bytes(20);
  // The twenty values run from 0xF0 past 0xFF and wrap to 0x00-0x03; the cut at 16 ends exactly on
  // ff.
  std::iota(bytes.begin(), bytes.end(), 0xf0);
  EXPECT_EQ(HalPacket(bytes).ToString(16),
            "(20)[f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff ... ]");
  // Exactly max_bytes long: nothing left out, no trailing space.
  bytes.resize(16);
  EXPECT_EQ(HalPacket(bytes).ToString(16),
            "(16)[f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff]");
}

TEST(HalPacketTest, CopiesAreIndependentAndKeepDirection) {
  HalPacket packet = HciReset();
  packet.SetDirection(PacketDirection::kHostToController);
  HalPacket copy = packet;
  // Changes the length byte of the copy only; the original's vector must keep its 0.
  copy[3] = 0x05;
  EXPECT_EQ(packet[3], 0x00);
  EXPECT_EQ(copy.GetDirection(), PacketDirection::kHostToController);
}

}  // namespace
}  // namespace bluetooth_hal::hci
