/*
 * Builds H4 packets as byte vectors, for both the host's and the controller's side of the link.
 * The named builders lay out parameters in wire order and pass them to HciCommand, HciEvent or
 * DataPacket, which put the type byte, header and length in front. Multi-byte numbers go out least
 * significant byte first. No state is kept, and a one-byte length field holds at most 255, so
 * callers keep parameters within that.
 */
#include "platform/sim/bt_controller/hci_builders.h"

#include <algorithm>

namespace platform::sim {
namespace {

void AppendLe16(Packet& packet, uint16_t value) {
  packet.push_back(static_cast<uint8_t>(value));
  packet.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLe32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// ACL and ISO headers carry a two-byte length and SCO a one-byte one, chosen by long_length. The
// handle is written as given, flag bits included. Type 0x02, handle 0x0001 and payload AA BB give
// 02 01 00 02 00 AA BB.
Packet DataPacket(uint8_t type, uint16_t handle, const Bytes& payload, bool long_length) {
  Packet packet = {type};
  AppendLe16(packet, handle);
  if (long_length) {
    AppendLe16(packet, static_cast<uint16_t>(payload.size()));
  } else {
    packet.push_back(static_cast<uint8_t>(payload.size()));
  }
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

}  // namespace

// Opcode 0x0C03 without parameters becomes 01 03 0C 00.
Packet HciCommand(uint16_t opcode, const Bytes& parameters) {
  Packet packet = {0x01};
  AppendLe16(packet, opcode);
  packet.push_back(static_cast<uint8_t>(parameters.size()));
  packet.insert(packet.end(), parameters.begin(), parameters.end());
  return packet;
}

Packet HciReset() { return HciCommand(opcode::kReset); }
Packet ReadLocalVersion() { return HciCommand(opcode::kReadLocalVersion); }
Packet ReadBdAddr() { return HciCommand(opcode::kReadBdAddr); }

Packet UpdateBaudRate(uint32_t rate) {
  // Two zero bytes precede the rate, so the simulated controller reads it from offset 2 of six
  // bytes. 3000000 is sent as C0 C6 2D 00.
  Bytes parameters = {0x00, 0x00};
  AppendLe32(parameters, rate);
  return HciCommand(opcode::kUpdateBaudRate, parameters);
}

Packet DownloadMinidriver() { return HciCommand(opcode::kDownloadMinidriver); }

Packet WriteRam(uint32_t address, const Bytes& data) {
  Bytes parameters;
  AppendLe32(parameters, address);
  parameters.insert(parameters.end(), data.begin(), data.end());
  return HciCommand(opcode::kWriteRam, parameters);
}

Packet LaunchRam(uint32_t address) {
  Bytes parameters;
  AppendLe32(parameters, address);
  return HciCommand(opcode::kLaunchRam, parameters);
}

Packet WriteBdAddr(const Bytes& address_lsb_first) {
  return HciCommand(opcode::kWriteBdAddr, address_lsb_first);
}

Packet SetSleepMode(const Bytes& parameters) {
  return HciCommand(opcode::kSetSleepMode, parameters);
}

Packet ReadChipId() { return HciCommand(opcode::kReadChipId); }

// The simulated controller takes a last byte of 0x01 as switching fast download on.
Packet SetDownloadConfig() { return HciCommand(opcode::kSetDownloadConfig, {0x00, 0x01}); }

Packet WriteLoopbackMode(uint8_t mode) { return HciCommand(opcode::kWriteLoopbackMode, {mode}); }

Bytes PatchRecord(uint16_t opcode, const Bytes& parameters) {
  Packet command = HciCommand(opcode, parameters);
  // A record is a command without its H4 type byte.
  return Bytes(command.begin() + 1, command.end());
}

Packet HciEvent(uint8_t code, const Bytes& parameters) {
  Packet packet = {0x04, code, static_cast<uint8_t>(parameters.size())};
  packet.insert(packet.end(), parameters.begin(), parameters.end());
  return packet;
}

Packet CommandComplete(uint16_t opcode, uint8_t status, const Bytes& return_parameters) {
  // The leading 0x01 is the number of commands the host may send next.
  Bytes parameters = {0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                      status};
  parameters.insert(parameters.end(), return_parameters.begin(), return_parameters.end());
  return HciEvent(0x0E, parameters);
}

Packet CommandStatus(uint16_t opcode, uint8_t status) {
  // Here the status comes first, before the command count and opcode, unlike in Command Complete.
  return HciEvent(0x0F, {status, 0x01, static_cast<uint8_t>(opcode),
                         static_cast<uint8_t>(opcode >> 8)});
}

Packet HardwareError(uint8_t code) { return HciEvent(0x10, {code}); }

Packet LoopbackCommand(const Packet& command) {
  // Needs at least the type byte, since size() - 1 would wrap on an empty packet. A full command
  // has 258 bytes after its type byte and loses the last three.
  const size_t length = std::min<size_t>(command.size() - 1, 255);
  return HciEvent(kLoopbackCommandEvent, Bytes(command.begin() + 1, command.begin() + 1 + length));
}

Packet ConnectionComplete(uint8_t status, uint16_t handle, const Bytes& address_lsb_first,
                          uint8_t link_type) {
  Bytes parameters = {status};
  AppendLe16(parameters, handle);
  parameters.insert(parameters.end(), address_lsb_first.begin(), address_lsb_first.end());
  parameters.push_back(link_type);
  parameters.push_back(0x00);  // encryption off
  return HciEvent(kConnectionCompleteEvent, parameters);
}

Packet DisconnectionComplete(uint16_t handle, uint8_t reason) {
  Bytes parameters = {0x00};
  AppendLe16(parameters, handle);
  parameters.push_back(reason);
  return HciEvent(kDisconnectionCompleteEvent, parameters);
}

Packet AclPacket(uint16_t handle, const Bytes& payload) {
  return DataPacket(0x02, handle, payload, true);
}

Packet ScoPacket(uint16_t handle, const Bytes& payload) {
  return DataPacket(0x03, handle, payload, false);
}

Packet IsoPacket(uint16_t handle, const Bytes& payload) {
  return DataPacket(0x05, handle, payload, true);
}

uint16_t OpcodeOf(const Packet& packet) {
  // A real command with opcode 0 also yields 0, so a caller that must tell them apart checks the
  // type byte.
  if (packet.size() < 3 || packet[0] != 0x01) return 0;
  return static_cast<uint16_t>(packet[1] | (packet[2] << 8));
}

}  // namespace platform::sim
