#pragma once

#include <cstdint>
#include <vector>

// Named H4 packet builders for tests and the simulated controller. Every
// packet starts with its H4 type byte.
namespace platform::sim {

using Packet = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

namespace opcode {
inline constexpr uint16_t kReset = 0x0C03;
inline constexpr uint16_t kReadLocalVersion = 0x1001;
inline constexpr uint16_t kReadBdAddr = 0x1009;
// Broadcom vendor commands of controller bring-up.
inline constexpr uint16_t kWriteBdAddr = 0xFC01;
inline constexpr uint16_t kUpdateBaudRate = 0xFC18;
inline constexpr uint16_t kSetSleepMode = 0xFC27;
inline constexpr uint16_t kDownloadMinidriver = 0xFC2E;
inline constexpr uint16_t kWriteRam = 0xFC4C;
inline constexpr uint16_t kLaunchRam = 0xFC4E;
inline constexpr uint16_t kReadChipId = 0xFC79;  // read verbose config
inline constexpr uint16_t kSetDownloadConfig = 0xFE72;
}  // namespace opcode

Packet HciCommand(uint16_t opcode, const Bytes& parameters = {});
Packet HciReset();
Packet ReadLocalVersion();
Packet ReadBdAddr();
Packet UpdateBaudRate(uint32_t rate);
Packet DownloadMinidriver();
Packet WriteRam(uint32_t address, const Bytes& data);
Packet LaunchRam(uint32_t address = 0xFFFFFFFF);
Packet WriteBdAddr(const Bytes& address_lsb_first);
Packet SetSleepMode(const Bytes& parameters);
Packet ReadChipId();
Packet SetDownloadConfig();

// A .hcd patch record: opcode (little-endian), length, parameters.
Bytes PatchRecord(uint16_t opcode, const Bytes& parameters);

Packet HciEvent(uint8_t code, const Bytes& parameters);
Packet CommandComplete(uint16_t opcode, uint8_t status, const Bytes& return_parameters = {});
Packet CommandStatus(uint16_t opcode, uint8_t status);
Packet HardwareError(uint8_t code);

Packet AclPacket(uint16_t handle, const Bytes& payload);
Packet ScoPacket(uint16_t handle, const Bytes& payload);
Packet IsoPacket(uint16_t handle, const Bytes& payload);

// Opcode of a command packet, 0 for anything else.
uint16_t OpcodeOf(const Packet& packet);

}  // namespace platform::sim
