/*
 * Feeds byte sequences to the packetizer and the rescuer without a descriptor or a second thread,
 * and compares the resulting packets, offsets and log lines. Feed() drives the packetizer as its
 * real caller does; the rescuer is also called directly. Enhanced validation is a setting on the
 * shared configuration loader and outlasts a test, so tests whose bytes begin with an unknown type
 * set it first. The vendor validator factory is shared too and is reset after use.
 */
#include "bluetooth_hal/transport/hci_packetizer.h"

#include <gtest/gtest.h>

#include <set>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::transport {
namespace {

using hci::HalPacket;
using Bytes = std::vector<uint8_t>;

class FakeConnections : public ConnectionTracker {
 public:
  explicit FakeConnections(std::set<uint16_t> handles) : handles_(std::move(handles)) {}
  bool IsConnected(uint16_t handle) override { return handles_.contains(handle); }
  size_t GetConnectionHandleCount() override { return handles_.size(); }

 private:
  std::set<uint16_t> handles_;
};

void SetEnhancedValidation(bool enabled) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      std::string(R"({"enhanced_packet_validation_supported": )") + (enabled ? "true" : "false") +
      "}"));
}

// Feeds `reads` one after another, each consumed to its end as the data
// processor does; stops at the first call that consumes nothing.
struct Result {
  std::vector<Bytes> packets;
  // Set when a call consumed nothing; a packet still incomplete when the reads run out does not
  // set it.
  bool stalled = false;
};
// One packetizer serves all reads, so a packet begun in one can be finished by a later one.
Result Feed(const std::vector<Bytes>& reads, ConnectionTracker* connections = nullptr) {
  Result result;
  HciPacketizer packetizer(
      [&](const HalPacket& packet) { result.packets.push_back(packet.bytes()); }, connections);
  for (const Bytes& read : reads) {
    std::span<const uint8_t> data(read);
    while (!data.empty()) {
      const size_t consumed = packetizer.ProcessData(data);
      if (consumed == 0) {
        result.stalled = true;
        return result;
      }
      data = data.subspan(consumed);
    }
  }
  return result;
}

// Every packet here starts with a known type, so the validation setting plays no part.
TEST(HciPacketizerTest, FramesEveryPacketTypeHoweverTheReadsSplit) {
  const Bytes reset_complete = {0x04, 0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00};
  // Bytes 01 20 carry handle 1 and flags; the length follows low byte first, so 05 00 is 5.
  const Bytes acl = {0x02, 0x01, 0x20, 0x05, 0x00, 1, 2, 3, 4, 5};
  const Bytes sco = {0x03, 0x01, 0x00, 0x02, 0xaa, 0xbb};
  const Bytes command = {0x01, 0x03, 0x0c, 0x00};
  const Bytes thread = {0x70, 0x00, 0x00, 0x02, 0x00, 0x81, 0x01};
  const Bytes empty_event = {0x04, 0x1a, 0x00};
  Bytes iso = {0x05, 0x01, 0x00, 0xff, 0x7f};
  // ff 7f reads as 0x7fff, and masking to 14 bits leaves 0x3fff: 16383 payload bytes after the 5
  // of type and header.
  iso.resize(5 + 0x3fff, 0x5a);  // only the low 14 bits of the length count

  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    std::vector<Bytes> packets;
  };
  const Case cases[] = {
      {"event in one read", {reset_complete}, {reset_complete}},
      {"event split 04|0E|04 01|03 0C 00",
       {{0x04}, {0x0e}, {0x04, 0x01}, {0x03, 0x0c, 0x00}},
       {reset_complete}},
      {"acl with 16-bit length", {acl}, {acl}},
      {"acl split inside the length", {{0x02, 0x01, 0x20, 0x05}, {0x00, 1, 2}, {3, 4, 5}}, {acl}},
      {"sco", {sco}, {sco}},
      {"command", {command}, {command}},
      {"thread", {thread}, {thread}},
      {"iso with 14-bit length", {iso}, {iso}},
      {"empty payload ends at the header, next byte starts a packet",
       {{0x04, 0x1a, 0x00, 0x04}, {0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00}},
       {empty_event, reset_complete}},
      {"several packets in one read",
       {[&] {
         // Three types back to back: each packet's end must be found from its own length, since
         // the read gives no boundary.
         Bytes all = acl;
         all.insert(all.end(), reset_complete.begin(), reset_complete.end());
         all.insert(all.end(), thread.begin(), thread.end());
         return all;
       }()},
       {acl, reset_complete, thread}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Feed(c.reads);
    EXPECT_FALSE(result.stalled);
    EXPECT_EQ(result.packets, c.packets);
  }
}

TEST(HciPacketizerTest, UnknownTypeWithoutValidationStopsWithTheBytes) {
  SetEnhancedValidation(false);
  platform::testing::LogCapture capture;
  // Only the first six of the nine bytes appear in the log, in hexadecimal without leading zeros.
  // A plausible disconnection event sits at offset 2, but with validation off it is not looked
  // for.
  const Result result = Feed({{0x00, 0x00, 0x04, 0x05, 0x04, 0x00, 0x01, 0x00, 0x13}});
  EXPECT_TRUE(result.stalled);
  EXPECT_TRUE(result.packets.empty());
  EXPECT_TRUE(capture.Contains(
      "Host Received Unimplemented Packet Type: 0, bytes_read: 9, packet: 0 0 4 5 4 0",
      android::base::ERROR, "bluetooth_hal.transport.hci_packetizer"))
      << capture.Dump();

  EXPECT_TRUE(Feed({{0xab, 0xcd}}).stalled);
  EXPECT_TRUE(capture.Contains("Type: AB, bytes_read: 2, packet: AB CD"));
}

TEST(HciPacketizerTest, ResynchronisesWithValidation) {
  SetEnhancedValidation(true);
  FakeConnections connections({0x0001});
  const Bytes disconnection = {0x04, 0x05, 0x04, 0x00, 0x01, 0x00, 0x13};
  struct Case {
    const char* name;
    Bytes garbage_and_packet;
    bool recovers;
    // Offset of the packet within the bytes; not looked at when the case does not recover.
    size_t dropped;
  };
  // In the first case seven bytes remain at offset 2 and the length 4 equals 7 - 3, so the event
  // fits. With one byte more, eight remain, 5 differs from 4, and no start is found. The tracker
  // knows one handle, so a count of 1 passes and 2 does not; the highest accepted LE subevent is
  // 0x29, so 0x2a fails.
  const Case cases[] = {
      {"disconnection complete at offset 2", {0x00, 0x00, 0x04, 0x05, 0x04, 0x00, 0x01, 0x00, 0x13},
       true, 2},
      {"one trailing byte too many", {0x00, 0x00, 0x04, 0x05, 0x04, 0x00, 0x01, 0x00, 0x13, 0x00},
       false, 0},
      {"command complete with one allowed packet",
       {0xee, 0x04, 0x0e, 0x04, 0x01, 0x03, 0x0c, 0x00}, true, 1},
      {"command complete with two allowed packets",
       {0xee, 0x04, 0x0e, 0x04, 0x02, 0x03, 0x0c, 0x00}, false, 0},
      {"le meta subevent in range", {0xee, 0x04, 0x3e, 0x02, 0x29, 0x00}, true, 1},
      {"le meta subevent out of range", {0xee, 0x04, 0x3e, 0x02, 0x2a, 0x00}, false, 0},
      {"number of completed packets within known handles",
       {0xee, 0x04, 0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}, true, 1},
      {"number of completed packets beyond known handles",
       {0xee, 0x04, 0x13, 0x05, 0x02, 0x05, 0x00, 0x01, 0x00}, false, 0},
      {"vendor event with the default validator", {0xee, 0x04, 0xff, 0x01, 0x00}, false, 0},
      {"acl on a known handle", {0xee, 0xee, 0x02, 0x01, 0x20, 0x01, 0x00, 0x42}, true, 2},
      {"acl on an unknown handle", {0xee, 0x02, 0x02, 0x20, 0x01, 0x00, 0x42}, false, 0},
      {"thread frame", {0xee, 0x70, 0x00, 0x00, 0x01, 0x00, 0x85}, true, 1},
      {"command bytes are never a restart point", {0xee, 0x01, 0x03, 0x0c, 0x00}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture capture;
    const Result result = Feed({c.garbage_and_packet}, &connections);
    EXPECT_EQ(result.stalled, !c.recovers);
    if (c.recovers) {
      ASSERT_EQ(result.packets.size(), 1u);
      EXPECT_EQ(result.packets[0],
                Bytes(c.garbage_and_packet.begin() + c.dropped, c.garbage_and_packet.end()));
      EXPECT_TRUE(capture.Contains("Drop " + std::to_string(c.dropped) + " bytes to recovery.",
                                   android::base::INFO));
    } else {
      EXPECT_TRUE(capture.Contains("Host Received Unimplemented Packet Type: "));
    }
  }
  // No tracker is passed: the fixed length of a disconnection event is enough to accept it.
  EXPECT_EQ(Feed({{0x00, 0x00, 0x04, 0x05, 0x04, 0x00, 0x01, 0x00, 0x13}}).packets,
            std::vector<Bytes>{disconnection});
}

// Until a connection tracker is attached no connection is known: a Number Of
// Completed Packets event may only name zero handles, and no ACL start fits.
TEST(HciPacketRescuerTest, WithoutATrackerNoConnectionIsKnown) {
  HciPacketRescuer rescuer;
  struct Case {
    const char* name;
    Bytes data;
    size_t offset;
  };
  // An offset equal to the data size, 9 and 7 here, means that no start was found.
  const Case cases[] = {
      {"number of completed packets naming no handle", {0xee, 0x04, 0x13, 0x01, 0x00}, 1},
      {"number of completed packets naming one handle",
       {0xee, 0x04, 0x13, 0x05, 0x01, 0x01, 0x00, 0x01, 0x00}, 9},
      {"acl", {0xee, 0x02, 0x01, 0x20, 0x01, 0x00, 0x42}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rescuer.FindValidPacketOffset(c.data), c.offset);
  }
}

TEST(HciPacketRescuerTest, VendorValidatorDecidesVendorEvents) {
  struct AcceptAll : VendorPacketValidatorInterface {
    bool IsValidVendorSpecificEvent(std::span<const uint8_t> data) override {
      // The span starts at the H4 type, so the event code is at index 1.
      return data.size() >= 2 && data[1] == 0xff;
    }
  };
  // Has to come before the rescuer, which creates its validator in its constructor.
  VendorPacketValidatorInterface::SetVendorFactory([] { return std::make_unique<AcceptAll>(); });
  HciPacketRescuer rescuer;
  const Bytes data = {0x33, 0x04, 0xff, 0x01, 0x00};
  EXPECT_EQ(rescuer.FindValidPacketOffset(data), 1u);
  // The rescuer built after this reset gets the default validator, which rejects the event, so the
  // result is the data size.
  VendorPacketValidatorInterface::SetVendorFactory(nullptr);
  EXPECT_EQ(HciPacketRescuer().FindValidPacketOffset(data), data.size());
}

}  // namespace
}  // namespace bluetooth_hal::transport
