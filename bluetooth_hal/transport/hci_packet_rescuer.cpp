// Scans bytes that begin with garbage and returns the offset of the first one that could start an
// H4 packet. The scan tries the offsets in order and applies a test chosen by the byte found
// there; event candidates go through a stricter check of length, code and contents. ACL candidates
// need a connection tracker and vendor events a validator, so without these helpers such starts
// are passed over.
#define LOG_TAG "bluetooth_hal.transport.hci_packet_rescuer"

#include "bluetooth_hal/transport/hci_packet_rescuer.h"

#include <android-base/logging.h>

#include <map>

namespace bluetooth_hal::transport {
namespace {

// Fixed parameter lengths of standard HCI events (Bluetooth Core, Vol 4 Part E 7.7).
const std::map<uint8_t, uint8_t>& FixedEventLengths() {
  static const auto* const kLengths = new std::map<uint8_t, uint8_t>{
      {0x03, 11}, {0x04, 10}, {0x05, 4},  {0x0C, 8},  {0x0D, 21}, {0x0F, 4}, {0x12, 8}, {0x14, 6},
      {0x17, 6},  {0x1B, 3},  {0x23, 13}, {0x2E, 11}, {0x30, 3},  {0x38, 4}, {0x39, 2},
  };
  return *kLengths;
}

constexpr uint8_t kThreadType = 0x70;
constexpr uint8_t kEventType = 0x04;
constexpr uint8_t kAclType = 0x02;

}  // namespace

HciPacketRescuer::HciPacketRescuer(ConnectionTracker* connections)
    : connections_(connections), validator_(VendorPacketValidatorInterface::Create()) {
  if (!validator_) LOG(ERROR) << __func__ << ": Failed to create VendorPacketValidator.";
}

bool HciPacketRescuer::IsValidEvent(std::span<const uint8_t> c) {
  const size_t r = c.size();
  // The event must fill the rest of the data exactly: with 04 05 04 00 01 00 13, r is 7 and the
  // length byte 4 equals 7 - 3. This also rejects an event cut short by the read.
  if (r < 3 || c[2] != r - 3) return false;
  const uint8_t code = c[1];
  const auto fixed = FixedEventLengths().find(code);
  if (fixed != FixedEventLengths().end()) return c[2] == fixed->second;
  switch (code) {
    case 0x0E:  // Command Complete: one allowed command packet
      return r > 3 && c[3] == 1;
    case 0x13:  // Number Of Completed Packets
      // Without a tracker no connection is known: only zero handles fit.
      return r > 3 &&
             c[3] <= (connections_ != nullptr ? connections_->GetConnectionHandleCount() : 0);
    case 0x3E:  // LE Meta
      return r > 3 && c[3] >= 0x01 && c[3] <= 0x29;
    case 0xFF:  // vendor specific
      return validator_ && validator_->IsValidVendorSpecificEvent(c);
    default:
      return false;
  }
}

size_t HciPacketRescuer::FindValidPacketOffset(std::span<const uint8_t> data) {
  const size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    const auto candidate = data.subspan(i);
    const size_t r = candidate.size();
    switch (candidate[0]) {
      case kThreadType:
        // Judged by its first six bytes alone; what follows is not checked.
        if (r >= 6 && candidate[1] == 0 && candidate[2] == 0 && candidate[5] >= 0x80 &&
            candidate[5] <= 0x8F) {
          return i;
        }
        break;
      case kEventType:
        if (IsValidEvent(candidate)) return i;
        break;
      case kAclType:
        // The low 12 bits of the two bytes after the type are the handle, so 01 20 gives 0x001;
        // the upper four bits are flags.
        if (r >= 3 && connections_ != nullptr &&
            connections_->IsConnected(
                static_cast<uint16_t>(candidate[1] | ((candidate[2] & 0x0F) << 8)))) {
          return i;
        }
        break;
      default:
        break;
    }
  }
  return n;
}

}  // namespace bluetooth_hal::transport
