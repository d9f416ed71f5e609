/*
 * Converts the time-sync vendor command and event between wire bytes and typed values. The event
 * constructor parses a whole packet once and the getters read the stored fields, so callers check
 * IsValid() first. The command builders are stateless and share the helpers for the header and the
 * address.
 */
#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_timesync.h"

#include <span>

namespace bluetooth_hal::extensions::ccc {
namespace {

constexpr uint8_t kConnectIndCode = 0xFF;
constexpr uint8_t kPhyUpdateIndCode = 0x18;
constexpr uint8_t kTimesyncSubEvent = 0xD0;

// The caller must have checked that offset + size lies within the packet, and size may be at most
// 8. Bytes 34 12 give 0x1234.
uint64_t LittleEndian(const hci::HalPacket& packet, size_t offset, size_t size) {
  uint64_t value = 0;
  for (size_t i = size; i > 0; --i) value = (value << 8) | packet[offset + i - 1];
  return value;
}

hci::HalPacket Header(uint8_t parameter_length) {
  return hci::HalPacket{0x01, 0x63, 0xFD, parameter_length};
}

// Sends the last stored byte first, the reverse of the order in address.bytes.
void AppendAddress(hci::HalPacket& packet, const hci::BluetoothAddress& address) {
  for (size_t i = 6; i > 0; --i) packet.push_back(address.bytes[i - 1]);
}

}  // namespace

uint8_t LmpEventCode(CccLmpEventId id) {
  switch (id) {
    case CccLmpEventId::kConnectInd:
      return kConnectIndCode;
    case CccLmpEventId::kPhyUpdateInd:
      return kPhyUpdateIndCode;
  }
  return 0x00;
}

BluetoothCccTimesyncEvent::BluetoothCccTimesyncEvent(const hci::HalPacket& packet) {
  // The exact size check makes each fixed index below valid; the last field read ends at byte 25.
  if (packet.size() != kSize || packet[0] != 0x04 || packet[1] != 0xFF ||
      packet[3] != kTimesyncSubEvent) {
    return;
  }
  valid_ = true;
  address_ = hci::BluetoothAddress::FromWire(std::span<const uint8_t, 6>(packet.data() + 4, 6));
  address_type_ = packet[10];
  direction_ = packet[11];
  bluetooth_time_ = LittleEndian(packet, 12, 8);
  lmp_event_code_ = packet[20];
  toggle_count_ = packet[21];
  timesync_offset_ = static_cast<uint16_t>(LittleEndian(packet, 22, 2));
  event_counter_ = static_cast<uint16_t>(LittleEndian(packet, 24, 2));
}

int BluetoothCccTimesyncEvent::GetDirection() const {
  return valid_ && direction_ <= 1 ? direction_ : -1;
}

int BluetoothCccTimesyncEvent::GetEventId() const {
  if (!valid_) return 0xFF;
  if (lmp_event_code_ == kConnectIndCode) return 0;
  if (lmp_event_code_ == kPhyUpdateIndCode) return 1;
  return -1;
}

hci::HalPacket BluetoothCccTimesyncCommand::CreateAddCommand(
    const hci::BluetoothAddress& address, AddressType type, CccDirection direction,
    const std::vector<CccLmpEventId>& events) {
  // The 9 covers the sub-command, six address bytes, type and direction, so two events give a
  // length of 11. The length is one byte, which leaves room for at most 246 events.
  hci::HalPacket packet = Header(static_cast<uint8_t>(9 + events.size()));
  packet.push_back(0x01);
  AppendAddress(packet, address);
  packet.push_back(type);
  packet.push_back(direction);
  for (CccLmpEventId id : events) packet.push_back(LmpEventCode(id));
  return packet;
}

hci::HalPacket BluetoothCccTimesyncCommand::CreateRemoveCommand(
    const hci::BluetoothAddress& address, AddressType type) {
  hci::HalPacket packet = Header(8);
  packet.push_back(0x02);
  AppendAddress(packet, address);
  packet.push_back(type);
  return packet;
}

}  // namespace bluetooth_hal::extensions::ccc
