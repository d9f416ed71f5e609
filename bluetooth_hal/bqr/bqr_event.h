#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth_hal/bqr/bqr_types.h"
#include "bluetooth_hal/hal_packet/bluetooth_address.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::bqr {

// A quality-report vendor event (04 FF len 58 id ...), offsets from the H4
// indicator. Valid when it is a whole event: more than 4 bytes, indicator
// 0x04, event 0xFF, sub-event 0x58, and a parameter length that matches the
// bytes present (a truncated or oversized event is refused). Fields are read
// only from a valid event, so no parser reads past the end.
class BqrEvent {
 public:
  explicit BqrEvent(const hci::HalPacket& packet);
  virtual ~BqrEvent() = default;

  virtual bool IsValid() const { return valid_; }
  virtual std::string ToString() const;
  uint8_t GetReportId() const { return report_id_; }
  BqrReportCategory GetCategory() const { return category_; }

 protected:
  uint8_t U8(size_t offset) const { return packet_[offset]; }
  uint16_t U16(size_t offset) const;
  uint32_t U32(size_t offset) const;
  size_t size() const { return packet_.size(); }

  hci::HalPacket packet_;
  bool valid_ = false;
  uint8_t report_id_ = 0;
  BqrReportCategory category_ = BqrReportCategory::kNone;
};

// The controller's fatal-error report: error code, vendor error code and
// vendor parameters.
class BqrRootInflammationEvent : public BqrEvent {
 public:
  static constexpr size_t kMinLength = 7;
  explicit BqrRootInflammationEvent(const hci::HalPacket& packet);

  bool IsValid() const override;
  std::string ToString() const override;
  uint8_t GetErrorCode() const { return error_code_; }
  uint8_t GetVendorErrorCode() const { return vendor_error_code_; }
  const std::vector<uint8_t>& GetVendorParameters() const { return vendor_parameters_; }

 private:
  bool root_valid_ = false;
  uint8_t error_code_ = 0;
  uint8_t vendor_error_code_ = 0;
  std::vector<uint8_t> vendor_parameters_;
};

// Link-quality reports (V1 to V3 layout). Each later version's class adds its
// fields and needs a longer event; an event too short for its class prints as
// "<class>(Invalid)".
class BqrLinkQualityEventBase : public BqrEvent {
 public:
  static constexpr size_t kMinLength = 52;
  bool IsValid() const override { return lq_valid_; }
  // The body text without the class prefix.
  virtual std::string ToBqrString() const;

 protected:
  BqrLinkQualityEventBase(const hci::HalPacket& packet, size_t min_length);
  std::string Text(const char* class_name) const;

  bool lq_valid_ = false;
  uint8_t packet_type_ = 0;
  uint16_t connection_handle_ = 0;
  uint8_t connection_role_ = 0;
  int8_t tx_power_level_ = 0;
  int8_t rssi_ = 0;
  uint8_t snr_ = 0;
  uint8_t unused_afh_channel_count_ = 0;
  uint8_t afh_select_unideal_channel_count_ = 0;
  uint16_t lsto_ = 0;
  uint32_t connection_piconet_clock_ = 0;
  uint32_t retransmission_count_ = 0;
  uint32_t no_rx_count_ = 0;
  uint32_t nak_count_ = 0;
  uint32_t last_tx_ack_timestamp_ = 0;
  uint32_t flow_off_count_ = 0;
  uint32_t last_flow_on_timestamp_ = 0;
  uint32_t buffer_overflow_bytes_ = 0;
  uint32_t buffer_underflow_bytes_ = 0;
};

class BqrLinkQualityEventV1ToV3 : public BqrLinkQualityEventBase {
 public:
  explicit BqrLinkQualityEventV1ToV3(const hci::HalPacket& packet)
      : BqrLinkQualityEventV1ToV3(packet, kMinLength) {}
  std::string ToString() const override { return Text("BqrLinkQualityEventV1ToV3"); }

 protected:
  BqrLinkQualityEventV1ToV3(const hci::HalPacket& packet, size_t min_length)
      : BqrLinkQualityEventBase(packet, min_length) {}
};

// TX/RX counters shared by V4 and V5 (at different offsets).
struct BqrTxRxCounts {
  uint32_t tx_total = 0;
  uint32_t tx_unacked = 0;
  uint32_t tx_flushed = 0;
  uint32_t tx_last_subevent = 0;
  uint32_t crc_error = 0;
  uint32_t rx_duplicate = 0;
  std::string ToString() const;
};

class BqrLinkQualityEventV4 : public BqrLinkQualityEventV1ToV3 {
 public:
  static constexpr size_t kMinLength = 76;
  explicit BqrLinkQualityEventV4(const hci::HalPacket& packet);
  std::string ToBqrString() const override;
  std::string ToString() const override { return Text("BqrLinkQualityEventV4"); }

 private:
  BqrTxRxCounts counts_;
};

class BqrLinkQualityEventV5 : public BqrLinkQualityEventV1ToV3 {
 public:
  static constexpr size_t kMinLength = 83;
  explicit BqrLinkQualityEventV5(const hci::HalPacket& packet)
      : BqrLinkQualityEventV5(packet, kMinLength) {}
  std::string ToBqrString() const override;
  std::string ToString() const override { return Text("BqrLinkQualityEventV5"); }
  const hci::BluetoothAddress& GetAddress() const { return address_; }

 protected:
  BqrLinkQualityEventV5(const hci::HalPacket& packet, size_t min_length);

 private:
  hci::BluetoothAddress address_;
  uint8_t failed_count_ = 0;
  BqrTxRxCounts counts_;
};

class BqrLinkQualityEventV6 : public BqrLinkQualityEventV5 {
 public:
  static constexpr size_t kMinLength = 89;
  explicit BqrLinkQualityEventV6(const hci::HalPacket& packet);
  std::string ToBqrString() const override;
  std::string ToString() const override { return Text("BqrLinkQualityEventV6"); }

 private:
  uint32_t rx_unreceived_ = 0;
  uint16_t coex_info_mask_ = 0;
};

class BqrLinkQualityEventV7 : public BqrLinkQualityEventV6 {
 public:
  explicit BqrLinkQualityEventV7(const hci::HalPacket& packet) : BqrLinkQualityEventV6(packet) {}
  std::string ToString() const override { return Text("BqrLinkQualityEventV7"); }
};

// The text of the link-quality class of `version` built from `packet`
// (valid or not); empty for version 0.
std::string LinkQualityEventText(BqrVersion version, const hci::HalPacket& packet);

}  // namespace bluetooth_hal::bqr
