/*
 * Checks how monitors match packets, how the highest mode is picked, and how monitors compare as
 * map keys. The matching test runs a table of monitor and packet pairs; the later tests fill maps
 * or compare monitors directly, because a map treats two monitors as one when neither sorts before
 * the other. Packets have no direction unless WithDirection sets one.
 */
#include "bluetooth_hal/hal_packet/hci_monitor.h"

#include <gtest/gtest.h>

namespace bluetooth_hal::hci {
namespace {

// Takes the packet by value, so callers can pass a braced byte list and get back a changed copy.
HalPacket WithDirection(HalPacket packet, PacketDirection direction) {
  packet.SetDirection(direction);
  return packet;
}

HalPacket CommandComplete(uint16_t opcode, uint8_t status) {
  return HalPacket{0x04, 0x0e, 0x04, 0x01, static_cast<uint8_t>(opcode),
                   static_cast<uint8_t>(opcode >> 8), status};
}

// Offset 3 holds 0x58 and offset 4 the report id, the two bytes HciBqrEventMonitor compares.
HalPacket BqrEvent(uint8_t report_id) { return HalPacket{0x04, 0xff, 0x03, 0x58, report_id, 0x00}; }

TEST(HciMonitorTest, MatchingRules) {
  const HciMonitor reset_command(HciMonitorType::kCommand, 0x0c03,
                                 PacketDirection::kHostToController);
  // The code 0x1234 plays no part in matching Thread packets; the Thread packet in the table does
  // not contain it.
  const HciMonitor thread(HciMonitorType::kThread, 0x1234, PacketDirection::kControllerToHost);
  const HciCommandCompleteEventMonitor reset_complete(0x0c03);
  const HciMonitor event_with_far_byte =
      HciMonitor(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost)
          .MonitorData(40, 0x00);
  // An offset of -1 must fail instead of reading before the packet, though kind and code match.
  const HciMonitor event_with_negative_offset =
      HciMonitor(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost)
          .MonitorData(-1, 0x04);

  struct Case {
    const char* name;
    // A reference avoids copying the monitors; the temporaries in the last two rows live as long
    // as the array, because they are bound during its initialisation.
    const HciMonitor& monitor;
    HalPacket packet;
    bool matches;
  };
  const Case cases[] = {
      {"command, same direction", reset_command,
       WithDirection({0x01, 0x03, 0x0c, 0x00}, PacketDirection::kHostToController), true},
      {"command, direction unset", reset_command, {0x01, 0x03, 0x0c, 0x00}, true},
      {"command, other direction", reset_command,
       WithDirection({0x01, 0x03, 0x0c, 0x00}, PacketDirection::kControllerToHost), false},
      {"command, other opcode", reset_command, {0x01, 0x01, 0x10, 0x00}, false},
      {"command kind on an event", reset_command, CommandComplete(0x0c03, 0), false},
      {"command complete, direction unset", reset_complete, CommandComplete(0x0c03, 0), true},
      {"command complete, other opcode", reset_complete, CommandComplete(0x1001, 0), false},
      {"command complete, truncated before opcode", reset_complete, {0x04, 0x0e, 0x04, 0x01, 0x03},
       false},
      {"thread data, any code", thread, {0x70, 0x00, 0x00, 0x01, 0x00, 0xaa}, true},
      {"thread kind on a command", thread, {0x01, 0x34, 0x12, 0x00}, false},
      {"acl never matches", reset_command, {0x02, 0x03, 0x0c, 0x00, 0x00}, false},
      {"0x7e never matches", reset_command, {0x7e, 0x03, 0x0c, 0x00}, false},
      {"invalid indicator", reset_command, {0x09, 0x03, 0x0c, 0x00}, false},
      {"empty packet", reset_command, {}, false},
      {"data offset beyond the end", event_with_far_byte, CommandComplete(0x0c03, 0), false},
      {"negative data offset", event_with_negative_offset, CommandComplete(0x0c03, 0), false},
      {"bqr", HciBqrEventMonitor(0x05), BqrEvent(0x05), true},
      {"bqr, other report", HciBqrEventMonitor(0x05), BqrEvent(0x06), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.monitor.Matches(c.packet), c.matches);
  }
}

TEST(HciMonitorTest, HighestMatchingModeWins) {
  std::map<HciMonitor, MonitorMode> monitors;
  monitors[HciMonitor(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost)] =
      MonitorMode::kMonitor;
  // The map stores the base class part, which holds all the data: this subclass adds no fields,
  // only preset bytes.
  monitors[HciCommandCompleteEventMonitor(0x0c03)] = MonitorMode::kIntercept;
  monitors[HciMonitor(HciMonitorType::kEvent, 0x0f, PacketDirection::kControllerToHost)] =
      MonitorMode::kIntercept;

  // Both 0x0E monitors match here, so the higher mode, kIntercept, wins.
  EXPECT_EQ(MatchMonitors(CommandComplete(0x0c03, 0), monitors), MonitorMode::kIntercept);
  // Opcode 0x1001 puts 0x01 and 0x10 at offsets 4 and 5, so only the monitor without data matches.
  EXPECT_EQ(MatchMonitors(CommandComplete(0x1001, 0), monitors), MonitorMode::kMonitor);
  EXPECT_EQ(MatchMonitors(HalPacket{0x04, 0x05, 0x00}, monitors), MonitorMode::kNone);
  EXPECT_EQ(MatchMonitors(CommandComplete(0x0c03, 0), {}), MonitorMode::kNone);
}

TEST(HciMonitorTest, IdentityIgnoresDirection) {
  std::map<HciMonitor, MonitorMode> monitors;
  const HciMonitor to_host(HciMonitorType::kEvent, 0x0e, PacketDirection::kControllerToHost);
  const HciMonitor to_controller(HciMonitorType::kEvent, 0x0e, PacketDirection::kHostToController);
  EXPECT_TRUE(monitors.emplace(to_host, MonitorMode::kMonitor).second);
  // emplace finds an equal key and inserts nothing, so kMonitor stays the stored mode.
  EXPECT_FALSE(monitors.emplace(to_controller, MonitorMode::kIntercept).second);
  EXPECT_EQ(monitors.size(), 1u);
  EXPECT_EQ(to_host, to_controller);
}

TEST(HciMonitorTest, Ordering) {
  // The highest possible code shows that the kind decides before the code is looked at.
  const HciMonitor command(HciMonitorType::kCommand, 0xffff);
  const HciMonitor event_low(HciMonitorType::kEvent, 0x0e);
  const HciMonitor event_high(HciMonitorType::kEvent, 0x0f);
  const HciMonitor with_one = HciMonitor(HciMonitorType::kEvent, 0x0e).MonitorData(4, 0x03);
  const HciMonitor with_two =
      HciMonitor(HciMonitorType::kEvent, 0x0e).MonitorData(4, 0x03).MonitorData(5, 0x0c);
  // As an unsigned number, -2 would sort after 4; its value 0xFF is also larger than 0x03, so only
  // the signed offset puts it first.
  const HciMonitor negative_offset = HciMonitor(HciMonitorType::kEvent, 0x0e).MonitorData(-2, 0xff);
  // Read as a signed byte, 0xFF would be -1 and sort before 0x03.
  const HciMonitor high_value = HciMonitor(HciMonitorType::kEvent, 0x0e).MonitorData(4, 0xff);

  EXPECT_LT(command, event_low);      // kind first
  EXPECT_LT(event_low, event_high);   // then code
  EXPECT_LT(event_low, with_one);     // empty data is a prefix
  EXPECT_LT(with_one, with_two);      // a prefix sorts first
  EXPECT_LT(negative_offset, with_one);  // offsets compare signed
  EXPECT_LT(with_one, high_value);    // values compare unsigned
  EXPECT_FALSE(with_two < with_one);
}

}  // namespace
}  // namespace bluetooth_hal::hci
