// Learns the report version from the vendor-capability reply and then logs or forwards the reports
// that arrive. The atomic version_ acts as the state: while it is kNone, packets are examined only
// as capability replies, and once it is set they are examined only as reports. OnBluetoothDisabled
// returns it to kNone, so the version has to be learned again after the next enable.
#define LOG_TAG "bluetooth_hal.bqr"

#include "bluetooth_hal/bqr/bqr_handler.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/debug/debug_central.h"

namespace bluetooth_hal::bqr {
namespace {

using hci::HalPacket;
using hci::HciMonitor;
using hci::HciMonitorType;
using hci::PacketDirection;

constexpr uint8_t kBqrSubEvent = 0x58;

// Built by one function for both registering and unregistering, so the two calls describe the same
// monitor. The last argument requires the sub-event value at byte offset 3.
HciMonitor BqrEventMonitor() {
  return HciMonitor(HciMonitorType::kEvent, 0xFF, PacketDirection::kControllerToHost,
                    {{3, kBqrSubEvent}});
}

uint16_t U16(const HalPacket& packet, size_t offset) {
  return static_cast<uint16_t>(packet[offset] | packet[offset + 1] << 8);
}

// A successful Command Complete (7 bytes or more) or Command Status (7 bytes
// or more: its opcode sits at 5-6) of the vendor-capability command.
bool IsVendorCapabilityCompletion(const HalPacket& packet) {
  if (packet.size() < 7 || packet[0] != 0x04) return false;
  if (packet[1] == hci::kCommandCompleteEventCode) {
    // The two events order their fields differently: Command Complete has the opcode at 4-5 and
    // the status at 6, Command Status has the status at 3 and the opcode at 5-6.
    return packet[6] == 0 && U16(packet, 4) == BqrHandler::kVendorCapabilityOpcode;
  }
  if (packet[1] == hci::kCommandStatusEventCode) {
    return packet[3] == 0 && U16(packet, 5) == BqrHandler::kVendorCapabilityOpcode;
  }
  return false;
}

}  // namespace

void BqrHandler::OnBluetoothEnabled() {
  RegisterMonitor(BqrEventMonitor(), hci::MonitorMode::kMonitor);
  RegisterMonitor(hci::HciCommandCompleteEventMonitor(kVendorCapabilityOpcode),
                  hci::MonitorMode::kMonitor);
}

void BqrHandler::OnBluetoothDisabled() {
  version_ = BqrVersion::kNone;
  UnregisterMonitor(BqrEventMonitor());
  UnregisterMonitor(hci::HciCommandCompleteEventMonitor(kVendorCapabilityOpcode));
}

void BqrHandler::HandleVendorCapability(const HalPacket& packet) {
  // A 7-byte completion passes the earlier check but ends before the capability at bytes 14-15, so
  // it leaves the version unlearned.
  if (packet.size() < 16) return;
  const uint16_t value = U16(packet, 14);
  const std::optional<BqrVersion> version = BqrVersionFromCapability(value);
  // An unrecognised value keeps kNone, so a later completion is still examined.
  version_ = version.value_or(BqrVersion::kNone);
  if (version.has_value()) {
    LOG(INFO) << "HandleVendorCapability"
              << ": BQR supported version is " << static_cast<int>(*version);
  } else {
    LOG(WARNING) << "HandleVendorCapability"
                 << android::base::StringPrintf(
                        ": Unknown BQR version from vendor capability: 0x%x", value);
  }
}

void BqrHandler::OnMonitorPacketCallback(hci::MonitorMode /*mode*/, const HalPacket& packet) {
  // The atomic is read once, so the state test and the layout chosen below agree even if the
  // version is reset meanwhile.
  const BqrVersion version = version_;
  if (version == BqrVersion::kNone) {
    if (IsVendorCapabilityCompletion(packet)) HandleVendorCapability(packet);
    return;
  }
  const BqrEvent event(packet);
  if (!event.IsValid()) return;
  switch (event.GetCategory()) {
    case BqrReportCategory::kLinkQuality:
      LOG(INFO) << __func__ << ": " << LinkQualityEventText(version, packet);
      break;
    case BqrReportCategory::kRootInflammation: {
      const BqrRootInflammationEvent root(packet);
      if (!root.IsValid()) break;
      LOG(ERROR) << __func__ << ": Received a root inflammation event! " << root.ToString();
      debug::DebugCentral::Get().HandleRootInflammationEvent(root);
      break;
    }
    default:
      break;
  }
}

}  // namespace bluetooth_hal::bqr
