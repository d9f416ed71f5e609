/*
 * Parses H4 packets by fixed byte offsets, with two-byte fields read low byte first. The free
 * functions give header and payload lengths per indicator, and IsWholeFrame combines them to
 * compare a packet's size with the size its header states. The event accessors check the packet's
 * length before they index and fall back to 0 or 0xFF, so they accept truncated input.
 */
#include "bluetooth_hal/hal_packet/hal_packet.h"

#include <cstdio>

namespace bluetooth_hal::hci {

bool IsValidPacketIndicator(uint8_t indicator) {
  return (indicator >= 0x01 && indicator <= 0x05) || indicator == 0x70 || indicator == 0x7E;
}

size_t H4HeaderLength(uint8_t indicator) {
  switch (static_cast<HciPacketType>(indicator)) {
    case HciPacketType::kCommand:
    case HciPacketType::kScoData:
      return 3;
    case HciPacketType::kAclData:
    case HciPacketType::kIsoData:
    case HciPacketType::kThreadData:
      return 4;
    case HciPacketType::kEvent:
      return 2;
    default:
      return 0;
  }
}

size_t H4PayloadLength(const uint8_t* frame) {
  switch (static_cast<HciPacketType>(frame[0])) {
    case HciPacketType::kCommand:
    case HciPacketType::kScoData:
      return frame[3];
    case HciPacketType::kEvent:
      return frame[2];
    case HciPacketType::kAclData:
    case HciPacketType::kThreadData:
      return frame[3] | (frame[4] << 8);
    case HciPacketType::kIsoData:
      // The ISO length has 14 bits, so the top two bits of the second byte are dropped: FF 7F
      // gives 0x3FFF.
      return frame[3] | ((frame[4] & 0x3F) << 8);
    default:
      return 0;
  }
}

bool HalPacket::IsWholeFrame() const {
  const size_t header = H4HeaderLength(GetType());
  // This check must come before H4PayloadLength, which reads up to frame[4] without knowing the
  // size.
  if (header == 0 || bytes_.size() < 1 + header) return false;
  return bytes_.size() == 1 + header + H4PayloadLength(bytes_.data());
}

uint16_t HalPacket::GetCommandOpcode() const {
  if (GetType() != static_cast<uint8_t>(HciPacketType::kCommand) || bytes_.size() < 3) return 0;
  return static_cast<uint16_t>(bytes_[1] | (bytes_[2] << 8));
}

uint8_t HalPacket::GetEventCode() const {
  if (GetType() != static_cast<uint8_t>(HciPacketType::kEvent) || bytes_.size() < 2) return 0;
  return bytes_[1];
}

uint16_t HalPacket::GetCommandOpcodeFromGeneratedEvent() const {
  // Seven bytes cover the Command Status opcode at offsets 5 and 6; a Command Complete needs them
  // too, though its opcode ends at offset 5.
  if (bytes_.size() < 7) return 0;
  switch (GetEventCode()) {
    case kCommandCompleteEventCode:
      return static_cast<uint16_t>(bytes_[4] | (bytes_[5] << 8));
    case kCommandStatusEventCode:
      return static_cast<uint16_t>(bytes_[5] | (bytes_[6] << 8));
    default:
      return 0;
  }
}

uint8_t HalPacket::GetCommandCompleteEventResult() const {
  switch (GetEventCode()) {
    case kCommandCompleteEventCode:
      return bytes_.size() > 6 ? bytes_[6] : 0xFF;
    case kCommandStatusEventCode:
      return bytes_.size() > 3 ? bytes_[3] : 0xFF;
    default:
      return 0xFF;
  }
}

std::string HalPacket::ToString(size_t max_bytes) const {
  std::string text = "(" + std::to_string(bytes_.size()) + ")[";
  const size_t shown = std::min(bytes_.size(), max_bytes);
  for (size_t i = 0; i < shown; ++i) {
    char hex[3];
    snprintf(hex, sizeof(hex), "%02x", bytes_[i]);
    text += hex;
    // Skips the space only after the packet's last byte, so cut text reads "ff ... ]".
    if (i + 1 != bytes_.size()) text += ' ';
  }
  if (shown < bytes_.size()) text += "... ";
  text += ']';
  return text;
}

}  // namespace bluetooth_hal::hci
