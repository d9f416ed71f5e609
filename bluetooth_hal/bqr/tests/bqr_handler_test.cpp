/*
 * Runs BqrHandler without a router by passing packets straight to its monitor callback, then
 * checks the learned version and the captured log. Since the handler ignores reports until it
 * knows a version, tests that expect a report to be handled deliver a capability reply first. Each
 * test gets its own fixture, so neither the version nor the log carries over between tests.
 */
#include "bluetooth_hal/bqr/bqr_handler.h"

#include <gtest/gtest.h>

#include "bluetooth_hal/bqr/testing/bqr_packets.h"
#include "platform/logcapture/log_capture.h"

namespace bluetooth_hal::bqr {
namespace {

using hci::HalPacket;
using hci::MonitorMode;
using testing::BqrEventBytes;
using testing::VendorCapabilityComplete;

class BqrHandlerTest : public ::testing::Test {
 protected:
  void Deliver(const std::vector<uint8_t>& bytes) {
    handler_.OnMonitorPacketCallback(MonitorMode::kMonitor, HalPacket(bytes));
  }
  BqrHandler handler_;
  platform::testing::LogCapture capture_;
};

TEST_F(BqrHandlerTest, VersionComesFromTheVendorCapability) {
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    BqrVersion version;
    const char* log;
  };
  std::vector<uint8_t> other_opcode = VendorCapabilityComplete(0x0001);
  // Changes the opcode's low byte, giving 0xFD54 in an otherwise successful reply.
  other_opcode[4] = 0x54;
  const Case kCases[] = {
      {"0x0001", VendorCapabilityComplete(0x0001), BqrVersion::kV3,
       "BQR supported version is 3"},
      {"0x0501", VendorCapabilityComplete(0x0501), BqrVersion::kV7,
       "BQR supported version is 7"},
      {"unknown", VendorCapabilityComplete(0x0601), BqrVersion::kNone,
       "Unknown BQR version from vendor capability: 0x601"},
      {"failed", VendorCapabilityComplete(0x0201, 0x01), BqrVersion::kNone, nullptr},
      {"other opcode", other_opcode, BqrVersion::kNone, nullptr},
      {"short", {0x04, 0x0E, 0x04, 0x01, 0x53, 0xFD, 0x00}, BqrVersion::kNone, nullptr},
      // A 4-byte Command Status has no opcode to read.
      {"short status", {0x04, 0x0F, 0x01, 0x00}, BqrVersion::kNone, nullptr},
      {"status", {0x04, 0x0F, 0x04, 0x00, 0x01, 0x53, 0xFD}, BqrVersion::kNone, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Returns the version to kNone; otherwise the V3 learned in the first case would stop the
    // handler from examining the next replies.
    handler_.OnBluetoothDisabled();
    capture_.Clear();
    Deliver(c.packet);
    EXPECT_EQ(handler_.GetVersion(), c.version);
    if (c.log != nullptr) {
      EXPECT_TRUE(capture_.Contains(c.log)) << capture_.Dump();
    }
  }
}

TEST_F(BqrHandlerTest, LinkQualityIsLoggedOnceTheVersionIsKnown) {
  // A well-formed report, dropped because no version is known yet to choose a layout.
  Deliver(BqrEventBytes(1, 52));
  EXPECT_FALSE(capture_.Contains("BqrLinkQuality"));

  Deliver(VendorCapabilityComplete(0x0201));  // V4
  Deliver(VendorCapabilityComplete(0x0001));  // no longer examined
  EXPECT_EQ(handler_.GetVersion(), BqrVersion::kV4);
  // One byte below the V4 minimum of 76: the report is still logged, but as invalid.
  Deliver(BqrEventBytes(1, 75));
  EXPECT_TRUE(capture_.Contains("BqrLinkQualityEventV4(Invalid)", android::base::INFO, "bqr"));
  Deliver(BqrEventBytes(1, 76));
  EXPECT_TRUE(capture_.Contains("BqrLinkQualityEventV4: Monitoring, Handle: 0x"));
  for (uint8_t other : {6, 9, 11}) Deliver(BqrEventBytes(other, 60));
  // The two lines are the V4 reports above. Ids 6, 9 and 11 are valid events of other categories
  // and add none, and the version message spells BQR in capitals.
  EXPECT_EQ(capture_.Count("Bqr"), 2u);

  handler_.OnBluetoothDisabled();
  EXPECT_EQ(handler_.GetVersion(), BqrVersion::kNone);
}

TEST_F(BqrHandlerTest, RootInflammationGoesToTheDebugCentre) {
  Deliver(VendorCapabilityComplete(0x0001));
  // Six bytes form a valid event but are too short for the vendor error code, so nothing is logged
  // or forwarded.
  Deliver(BqrEventBytes(5, 6));
  EXPECT_FALSE(capture_.Contains("Received"));
  std::vector<uint8_t> bytes = BqrEventBytes(5, 7);
  bytes[5] = 0, bytes[6] = 0x20;
  Deliver(bytes);
  EXPECT_TRUE(capture_.Contains("Received a root inflammation event! BqrRootInflammationEvent: "
                                "Root Inflammation, Error Code:0x00, Vendor Error Code:0x20",
                                android::base::ERROR));
  // The handler's own message has a different form, so this line shows that the event reached the
  // debug centre. Its 0x0020 matches the error code 0x00 followed by the vendor code 0x20.
  EXPECT_TRUE(capture_.Contains("Received Root Inflammation event! (0x0020)."));
}

}  // namespace
}  // namespace bluetooth_hal::bqr
