#pragma once

#include <cstdint>
#include <map>

#include "bluetooth_hal/hal_packet/hal_packet.h"

namespace bluetooth_hal::hci {

// What a router client does with a packet its monitor matches. Ordered: the
// highest mode among matching monitors wins.
enum class MonitorMode : int32_t {
  kNone = 0,
  kMonitor = 1,    // the client sees the packet and it continues
  kIntercept = 2,  // the client consumes the packet
};

enum class HciMonitorType : int32_t {
  kCommand = 1,
  kEvent = 2,
  kThread = 3,
};

// A router client's packet filter. Identity and ordering ignore the direction:
// two monitors that differ only in direction are the same monitor.
class HciMonitor {
 public:
  HciMonitor(HciMonitorType kind, uint16_t code,
             PacketDirection direction = PacketDirection::kUnknown,
             std::map<int32_t, uint8_t> data = {})
      : kind_(kind), code_(code), direction_(direction), data_(std::move(data)) {}

  HciMonitorType GetKind() const { return kind_; }
  uint16_t GetCode() const { return code_; }
  PacketDirection GetDirection() const { return direction_; }
  // Byte offset (from the indicator byte) to the value that must be there.
  const std::map<int32_t, uint8_t>& GetData() const { return data_; }
  HciMonitor& MonitorData(int32_t offset, uint8_t value) {
    data_[offset] = value;
    return *this;
  }

  // True when this monitor applies to `packet` (kind, code, direction, bytes).
  bool Matches(const HalPacket& packet) const;

  bool operator<(const HciMonitor& other) const;
  bool operator==(const HciMonitor& other) const { return !(*this < other) && !(other < *this); }

 private:
  HciMonitorType kind_;
  uint16_t code_;
  PacketDirection direction_;
  std::map<int32_t, uint8_t> data_;
};

// Command Complete (0x0E) from the controller for one opcode.
class HciCommandCompleteEventMonitor : public HciMonitor {
 public:
  explicit HciCommandCompleteEventMonitor(uint16_t opcode);
};

// Vendor-specific (0xFF) quality report with sub-event 0x58 and `report_id`.
class HciBqrEventMonitor : public HciMonitor {
 public:
  explicit HciBqrEventMonitor(uint8_t report_id);
};

// The winning mode of `monitors` for `packet`: the highest matching one, or
// kNone when none matches.
MonitorMode MatchMonitors(const HalPacket& packet, const std::map<HciMonitor, MonitorMode>& monitors);

}  // namespace bluetooth_hal::hci
