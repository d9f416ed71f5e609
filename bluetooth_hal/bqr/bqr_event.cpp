/*
 * Turns raw quality-report packets into typed fields and one-line texts. Each parsing constructor
 * runs its base constructor first and then tests a validity flag before reading fixed offsets, so
 * a refused packet leaves the fields at their defaults. The link-quality classes form a chain: a
 * later layout hands its larger minimum length down to BqrLinkQualityEventBase, which makes the
 * length check for all of them. LinkQualityEventText picks the class for a version, and virtual
 * calls then assemble the text from the base fields outwards.
 */
#include "bluetooth_hal/bqr/bqr_event.h"

#include <android-base/stringprintf.h>

#include <span>

namespace bluetooth_hal::bqr {
namespace {

using android::base::StringPrintf;

constexpr uint8_t kEventIndicator = 0x04;
constexpr uint8_t kVendorEvent = 0xFF;
constexpr uint8_t kBqrSubEvent = 0x58;
constexpr size_t kEventHeaderLength = 3;  // indicator, code, parameter length

const char* PacketTypeName(uint8_t type) {
  static constexpr const char* kNames[] = {
      "ID",  "NULL", "POLL", "FHS",  "HV1", "HV2", "HV3",  "DV",   "EV3",
      "EV4", "EV5",  "2EV3", "2EV5", "3EV3", "3EV5", "DM1", "DH1",  "DM3",
      "DH3", "DM5",  "DH5",  "AUX1", "2DH1", "2DH3", "2DH5"};
  // Types count from 1, so type 1 is "ID" at index 0 and type 25 is "2DH5" at index 24. Type 0 and
  // anything from 26 up take the fallback, which keeps the index inside the table.
  if (type >= 1 && type <= std::size(kNames)) return kNames[type - 1];
  return "UnKnown ";
}

}  // namespace

BqrEvent::BqrEvent(const hci::HalPacket& packet) : packet_(packet) {
  // The size test comes first because the later operands read bytes 0 to 3 and the body reads byte
  // 4. The length byte counts what follows the three header bytes, so a 52-byte event must carry
  // 49 there.
  valid_ = packet_.size() > 4 && packet_[0] == kEventIndicator && packet_[1] == kVendorEvent &&
           packet_[3] == kBqrSubEvent && packet_[2] + kEventHeaderLength == packet_.size();
  if (!valid_) return;
  report_id_ = packet_[4];
  category_ = GetBqrReportCategory(report_id_);
}

uint16_t BqrEvent::U16(size_t offset) const {
  // Little-endian: bytes 0x34, 0x12 give 0x1234. There is no bounds check, so callers must have
  // established the packet length first.
  return static_cast<uint16_t>(packet_[offset] | packet_[offset + 1] << 8);
}

uint32_t BqrEvent::U32(size_t offset) const {
  // Each byte is widened to unsigned before the shift; a plain uint8_t would be promoted to int,
  // and a top byte of 0x80 or more shifted by 24 would not fit in it.
  return static_cast<uint32_t>(packet_[offset]) | static_cast<uint32_t>(packet_[offset + 1]) << 8 |
         static_cast<uint32_t>(packet_[offset + 2]) << 16 |
         static_cast<uint32_t>(packet_[offset + 3]) << 24;
}

std::string BqrEvent::ToString() const {
  if (!valid_) return "BqrEvent(Invalid)";
  return std::string("BqrEvent: ") + BqrReportIdToString(report_id_);
}

BqrRootInflammationEvent::BqrRootInflammationEvent(const hci::HalPacket& packet)
    : BqrEvent(packet) {
  root_valid_ = valid_ && category_ == BqrReportCategory::kRootInflammation &&
                size() >= kMinLength;
  if (!root_valid_) return;
  error_code_ = U8(5);
  vendor_error_code_ = U8(6);
  // Whatever follows the two error codes is copied, so a 10-byte event yields 3 parameter bytes
  // and a 7-byte event an empty vector.
  vendor_parameters_.assign(packet_.begin() + kMinLength, packet_.end());
}

bool BqrRootInflammationEvent::IsValid() const { return root_valid_; }

std::string BqrRootInflammationEvent::ToString() const {
  if (!root_valid_) return "BqrRootInflammationEvent(Invalid)";
  return StringPrintf(
      "BqrRootInflammationEvent: %s, Error Code:0x%02x, Vendor Error Code:0x%02x, Vendor "
      "Parameter Size:%zu",
      BqrReportIdToString(report_id_), error_code_, vendor_error_code_,
      vendor_parameters_.size());
}

BqrLinkQualityEventBase::BqrLinkQualityEventBase(const hci::HalPacket& packet, size_t min_length)
    : BqrEvent(packet) {
  // min_length comes from the most derived layout, so once this flag is set the derived
  // constructors can read their own offsets without another size check. The base fields end with
  // the four bytes at 48 to 51, hence the minimum of 52.
  lq_valid_ = valid_ && category_ == BqrReportCategory::kLinkQuality && size() >= min_length;
  if (!lq_valid_) return;
  packet_type_ = U8(5);
  connection_handle_ = U16(6);
  connection_role_ = U8(8);
  // Power and RSSI are signed bytes: 0xF6 is stored as -10, where an unsigned reading would give
  // 246.
  tx_power_level_ = static_cast<int8_t>(U8(9));
  rssi_ = static_cast<int8_t>(U8(10));
  snr_ = U8(11);
  unused_afh_channel_count_ = U8(12);
  afh_select_unideal_channel_count_ = U8(13);
  lsto_ = U16(14);
  connection_piconet_clock_ = U32(16);
  retransmission_count_ = U32(20);
  no_rx_count_ = U32(24);
  nak_count_ = U32(28);
  last_tx_ack_timestamp_ = U32(32);
  flow_off_count_ = U32(36);
  last_flow_on_timestamp_ = U32(40);
  buffer_overflow_bytes_ = U32(44);
  buffer_underflow_bytes_ = U32(48);
}

std::string BqrLinkQualityEventBase::ToBqrString() const {
  return StringPrintf(
      "%s, Handle: 0x%04x, %s, %s, PwLv: %d, RSSI: %d, SNR: %u, UnusedCh: %u, UnidealCh: %u, "
      "LSTO: %u, Connection Piconet Clock: %u, ReTx: %u, NoRx: %u, NAK: %u, LastTX: %u, "
      "FlowOff: %u, LastFlowOn: %u, Overflow: %u, Underflow: %u",
      BqrReportIdToString(report_id_), connection_handle_, PacketTypeName(packet_type_),
      connection_role_ == 0 ? "Central" : "Peripheral", tx_power_level_, rssi_, snr_,
      unused_afh_channel_count_, afh_select_unideal_channel_count_, lsto_,
      connection_piconet_clock_, retransmission_count_, no_rx_count_, nak_count_,
      last_tx_ack_timestamp_, flow_off_count_, last_flow_on_timestamp_, buffer_overflow_bytes_,
      buffer_underflow_bytes_);
}

std::string BqrLinkQualityEventBase::Text(const char* class_name) const {
  if (!IsValid()) return std::string(class_name) + "(Invalid)";
  // ToBqrString is virtual, so this one helper prints the body of whichever class the object
  // really is. It must not be called from a constructor, where the derived override is not yet
  // active.
  return std::string(class_name) + ": " + ToBqrString();
}

std::string BqrTxRxCounts::ToString() const {
  return StringPrintf(", TxTotal: %u, TxUnAcked: %u, TxFlushed: %u, TxLastSubEvent: %u, "
                      "CRCError: %u, RxDuplicate: %u",
                      tx_total, tx_unacked, tx_flushed, tx_last_subevent, crc_error, rx_duplicate);
}

BqrLinkQualityEventV4::BqrLinkQualityEventV4(const hci::HalPacket& packet)
    : BqrLinkQualityEventV1ToV3(packet, kMinLength) {
  if (!lq_valid_) return;
  counts_ = {U32(52), U32(56), U32(60), U32(64), U32(68), U32(72)};
}

std::string BqrLinkQualityEventV4::ToBqrString() const {
  // The qualified name matters: an unqualified call would dispatch back to this override and
  // recurse without end.
  return BqrLinkQualityEventBase::ToBqrString() + counts_.ToString();
}

BqrLinkQualityEventV5::BqrLinkQualityEventV5(const hci::HalPacket& packet, size_t min_length)
    : BqrLinkQualityEventV1ToV3(packet, min_length) {
  if (!lq_valid_) return;
  address_ = hci::BluetoothAddress::FromWire(std::span<const uint8_t, 6>(packet_.data() + 52, 6));
  failed_count_ = U8(58);
  // The address (52 to 57) and the failed count (58) push the counters 7 bytes further than in V4,
  // from 52 to 59. The last one ends at byte 82, which gives the minimum of 83.
  counts_ = {U32(59), U32(63), U32(67), U32(71), U32(75), U32(79)};
}

std::string BqrLinkQualityEventV5::ToBqrString() const {
  return BqrLinkQualityEventBase::ToBqrString() + ", Address: " + address_.ToString() +
         ", FailedCount: " + std::to_string(failed_count_) + counts_.ToString();
}

BqrLinkQualityEventV6::BqrLinkQualityEventV6(const hci::HalPacket& packet)
    : BqrLinkQualityEventV5(packet, kMinLength) {
  if (!lq_valid_) return;
  rx_unreceived_ = U32(83);
  coex_info_mask_ = U16(87);
}

std::string BqrLinkQualityEventV6::ToBqrString() const {
  return BqrLinkQualityEventV5::ToBqrString() +
         StringPrintf(", RxUnreceived: %u, CoexInfoMask: 0x%04x", rx_unreceived_, coex_info_mask_);
}

std::string LinkQualityEventText(BqrVersion version, const hci::HalPacket& packet) {
  switch (version) {
    case BqrVersion::kV3:
      return BqrLinkQualityEventV1ToV3(packet).ToString();
    case BqrVersion::kV4:
      return BqrLinkQualityEventV4(packet).ToString();
    case BqrVersion::kV5:
      return BqrLinkQualityEventV5(packet).ToString();
    case BqrVersion::kV6:
      return BqrLinkQualityEventV6(packet).ToString();
    case BqrVersion::kV7:
      return BqrLinkQualityEventV7(packet).ToString();
    // kNone is listed instead of a default label, so compilers that warn about unhandled
    // enumerators can point here when a version is added.
    case BqrVersion::kNone:
      break;
  }
  return "";
}

}  // namespace bluetooth_hal::bqr
