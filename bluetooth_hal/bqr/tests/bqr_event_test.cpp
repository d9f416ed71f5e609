/*
 * Feeds hand-built packets to the event classes and checks which are accepted and how they print.
 * BqrEventBytes supplies a consistent event whose filler bytes are 0x10 plus their offset, so an
 * expected field value can be worked out from where the field sits. The tests then alter single
 * bytes or the size to reach one rule at a time: framing, minimum length per version, field
 * decoding and the root-inflammation codes.
 */
#include "bluetooth_hal/bqr/bqr_event.h"

#include <gtest/gtest.h>

#include "bluetooth_hal/bqr/testing/bqr_packets.h"

namespace bluetooth_hal::bqr {
namespace {

using hci::HalPacket;
using testing::BqrEventBytes;

TEST(BqrEventTest, OnlyWholeQualityReportsAreValid) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  std::vector<uint8_t> truncated = BqrEventBytes(1, 60);
  truncated.resize(52);  // the length byte still says 57
  std::vector<uint8_t> oversized = BqrEventBytes(1, 52);
  oversized.resize(300, 0xEE);  // more bytes than the length byte says
  std::vector<uint8_t> not_bqr = BqrEventBytes(1, 52);
  not_bqr[3] = 0x57;
  std::vector<uint8_t> command = BqrEventBytes(1, 52);
  command[0] = 0x01;
  const Case kCases[] = {
      {"empty", {}, false},
      {"four bytes", {0x04, 0xFF, 0x01, 0x58}, false},
      {"id only", BqrEventBytes(1, 5), true},
      {"truncated", truncated, false},
      {"oversized", oversized, false},
      {"other sub-event", not_bqr, false},
      {"not an event", command, false},
      {"link quality", BqrEventBytes(1, 52), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HalPacket packet(c.bytes);
    // Validity here concerns framing only: the five-byte event passes although it holds nothing
    // beyond its report id.
    EXPECT_EQ(BqrEvent(packet).IsValid(), c.valid);
    // No parser of any version reads a refused event.
    EXPECT_EQ(BqrLinkQualityEventV7(packet).IsValid(), false);
    EXPECT_FALSE(BqrRootInflammationEvent(packet).IsValid());
    if (!c.valid) {
      EXPECT_EQ(BqrEvent(packet).ToString(), "BqrEvent(Invalid)");
    }
  }
  // A valid event of any category still prints its name, and id 13, one past the last known id,
  // prints the fallback.
  EXPECT_EQ(BqrEvent(HalPacket(BqrEventBytes(6, 20))).ToString(), "BqrEvent: Energy Monitoring");
  EXPECT_EQ(BqrEvent(HalPacket(BqrEventBytes(13, 20))).ToString(),
            "BqrEvent: Unknown BQR Report ID");
}

TEST(BqrEventTest, EachVersionNeedsItsLength) {
  const std::tuple<BqrVersion, size_t, const char*> kCases[] = {
      {BqrVersion::kV3, 52, "BqrLinkQualityEventV1ToV3"},
      {BqrVersion::kV4, 76, "BqrLinkQualityEventV4"},
      {BqrVersion::kV5, 83, "BqrLinkQualityEventV5"},
      {BqrVersion::kV6, 89, "BqrLinkQualityEventV6"},
      {BqrVersion::kV7, 89, "BqrLinkQualityEventV7"},
  };
  for (const auto& [version, length, name] : kCases) {
    SCOPED_TRACE(name);
    // One byte short with a matching length byte, so the framing is valid and only the class's own
    // minimum refuses it.
    EXPECT_EQ(LinkQualityEventText(version, HalPacket(BqrEventBytes(2, length - 1))),
              std::string(name) + "(Invalid)");
    EXPECT_TRUE(LinkQualityEventText(version, HalPacket(BqrEventBytes(2, length)))
                    .starts_with(std::string(name) + ": Appro LSTO, Handle: 0x"));
    // Not a link-quality report: invalid for every version.
    EXPECT_EQ(LinkQualityEventText(version, HalPacket(BqrEventBytes(6, length))),
              std::string(name) + "(Invalid)");
  }
}

// Builds a V6 report of exactly the minimum 89 bytes, with recognisable values in the fields whose
// decoding is under test.
std::vector<uint8_t> LinkQualityV6() {
  std::vector<uint8_t> bytes = BqrEventBytes(3, 89);
  // One past the 25 known names, so it exercises the upper bound of the lookup.
  bytes[5] = 26;                   // unknown packet type
  bytes[6] = 0x34, bytes[7] = 0x12;  // handle
  bytes[8] = 1;                    // peripheral
  bytes[9] = 0xF6;                 // -10 dBm
  bytes[10] = 0xC4;                // -60 dBm
  for (size_t i = 52; i < 58; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i - 52);  // LSB first
  bytes[58] = 7;
  bytes[87] = 0x0F, bytes[88] = 0xF0;
  return bytes;
}

TEST(BqrEventTest, LinkQualityTextShowsFieldsButNeverTheWholeAddress) {
  // Fields not set by the helper follow from the filler: SNR at byte 11 is 0x1B, or 27, and LSTO
  // at bytes 14-15 is 0x1E, 0x1F, read little-endian as 0x1F1E, or 7966.
  const std::string text = BqrLinkQualityEventV6(HalPacket(LinkQualityV6())).ToString();
  EXPECT_TRUE(text.starts_with(
      "BqrLinkQualityEventV6: A2DP Choppy, Handle: 0x1234, UnKnown , Peripheral, PwLv: -10, "
      "RSSI: -60, SNR: 27, UnusedCh: 28, UnidealCh: 29, LSTO: 7966, "))
      << text;
  // The address is stored lowest byte first, so A0 prints last; the four leading bytes are masked.
  EXPECT_NE(text.find(", Address: XX:XX:XX:XX:A1:A0, FailedCount: 7, TxTotal: "),
            std::string::npos)
      << text;
  // A5 is the address's most significant byte, so finding it anywhere would mean the mask had
  // failed.
  EXPECT_EQ(text.find("A5"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(", CoexInfoMask: 0xf00f")) << text;
  // V7 adds no fields of its own, so only the class prefix may differ.
  EXPECT_EQ(BqrLinkQualityEventV7(HalPacket(LinkQualityV6())).ToBqrString(),
            BqrLinkQualityEventV6(HalPacket(LinkQualityV6())).ToBqrString());

  std::vector<uint8_t> central = BqrEventBytes(1, 52);
  // Type 25 is the last entry in the name table, and role 0 is the one value printed as Central.
  central[5] = 25, central[8] = 0;
  EXPECT_NE(BqrLinkQualityEventV1ToV3(HalPacket(central)).ToString().find(", 2DH5, Central, "),
            std::string::npos);
}

TEST(BqrEventTest, RootInflammationNeedsItsErrorCodes) {
  // Six bytes reach the error code but not the vendor error code at offset 6.
  EXPECT_FALSE(BqrRootInflammationEvent(HalPacket(BqrEventBytes(5, 6))).IsValid());
  std::vector<uint8_t> bytes = BqrEventBytes(5, 10);
  bytes[5] = 0x00, bytes[6] = 0x90;
  const BqrRootInflammationEvent event{HalPacket(bytes)};
  ASSERT_TRUE(event.IsValid());
  EXPECT_EQ(event.GetVendorErrorCode(), 0x90);
  // Ten bytes minus the seven up to and including the vendor error code leave three parameters.
  EXPECT_EQ(event.ToString(),
            "BqrRootInflammationEvent: Root Inflammation, Error Code:0x00, Vendor Error "
            "Code:0x90, Vendor Parameter Size:3");
  EXPECT_EQ(BqrRootInflammationEvent(HalPacket(BqrEventBytes(1, 52))).ToString(),
            "BqrRootInflammationEvent(Invalid)");
}

}  // namespace
}  // namespace bluetooth_hal::bqr
