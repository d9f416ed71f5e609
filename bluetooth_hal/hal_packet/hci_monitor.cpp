/*
 * Decides which client filters apply to a packet and which mode results. Matches narrows step by
 * step through direction, indicator, kind, code and finally the listed bytes, and MatchMonitors
 * runs it over a whole map to find the winning mode. The ordering operator makes monitors usable
 * as keys of that map.
 */
#include "bluetooth_hal/hal_packet/hci_monitor.h"

#include <algorithm>
#include <tuple>

namespace bluetooth_hal::hci {

bool HciMonitor::Matches(const HalPacket& packet) const {
  if (packet.empty()) return false;
  // A packet without a direction passes for any monitor; one with a direction needs the same value
  // in the monitor, so a kUnknown monitor refuses it.
  if (packet.GetDirection() != PacketDirection::kUnknown && packet.GetDirection() != direction_) {
    return false;
  }
  const uint8_t type = packet.GetType();
  if (!IsValidPacketIndicator(type)) return false;

  uint16_t code;
  if (kind_ == HciMonitorType::kCommand && type == static_cast<uint8_t>(HciPacketType::kCommand)) {
    code = packet.GetCommandOpcode();
  } else if (kind_ == HciMonitorType::kEvent &&
             type == static_cast<uint8_t>(HciPacketType::kEvent)) {
    code = packet.GetEventCode();
  } else if (kind_ == HciMonitorType::kThread &&
             type == static_cast<uint8_t>(HciPacketType::kThreadData)) {
    // No code is read from a Thread packet, so the comparison below is made to pass.
    code = code_;
  } else {
    return false;
  }
  if (code != code_) return false;

  for (const auto& [offset, value] : data_) {
    // A listed offset outside the packet counts as a mismatch, not as a wildcard.
    if (offset < 0 || static_cast<size_t>(offset) >= packet.size() || packet[offset] != value) {
      return false;
    }
  }
  return true;
}

bool HciMonitor::operator<(const HciMonitor& other) const {
  // std::map compares its pairs lexicographically: offset (signed), then value
  // (unsigned); a prefix sorts first.
  return std::tie(kind_, code_, data_) < std::tie(other.kind_, other.code_, other.data_);
}

// The opcode sits low byte first: 0x0C03 needs 0x03 at offset 4 and 0x0C at 5.
HciCommandCompleteEventMonitor::HciCommandCompleteEventMonitor(uint16_t opcode)
    : HciMonitor(HciMonitorType::kEvent, kCommandCompleteEventCode,
                 PacketDirection::kControllerToHost,
                 {{4, static_cast<uint8_t>(opcode & 0xFF)}, {5, static_cast<uint8_t>(opcode >> 8)}}) {}

HciBqrEventMonitor::HciBqrEventMonitor(uint8_t report_id)
    : HciMonitor(HciMonitorType::kEvent, 0xFF, PacketDirection::kControllerToHost,
                 {{3, 0x58}, {4, report_id}}) {}

MonitorMode MatchMonitors(const HalPacket& packet,
                          const std::map<HciMonitor, MonitorMode>& monitors) {
  MonitorMode result = MonitorMode::kNone;
  for (const auto& [monitor, mode] : monitors) {
    if (monitor.Matches(packet)) result = std::max(result, mode);
  }
  return result;
}

}  // namespace bluetooth_hal::hci
