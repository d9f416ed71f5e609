#pragma once

#include <cstdint>
#include <vector>

// Named H4 packet builders for tests and the simulated controller. Every
// packet starts with its H4 type byte.
namespace platform::sim {

using Packet = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;

namespace opcode {
inline constexpr uint16_t kSetEventMask = 0x0C01;
inline constexpr uint16_t kReset = 0x0C03;
inline constexpr uint16_t kReadLocalName = 0x0C14;
inline constexpr uint16_t kReadLocalVersion = 0x1001;
inline constexpr uint16_t kReadLocalSupportedCommands = 0x1002;
inline constexpr uint16_t kReadLocalSupportedFeatures = 0x1003;
inline constexpr uint16_t kReadBufferSize = 0x1005;
inline constexpr uint16_t kReadBdAddr = 0x1009;
inline constexpr uint16_t kReadLoopbackMode = 0x1801;
inline constexpr uint16_t kWriteLoopbackMode = 0x1802;
inline constexpr uint16_t kLeSetEventMask = 0x2001;
inline constexpr uint16_t kLeReadBufferSize = 0x2002;
inline constexpr uint16_t kLeReadLocalSupportedFeatures = 0x2003;
inline constexpr uint16_t kLeReadResolvingListSize = 0x202A;
inline constexpr uint16_t kLeReadMaximumDataLength = 0x202F;
inline constexpr uint16_t kLeReadNumberOfSupportedAdvertisingSets = 0x203B;
inline constexpr uint16_t kLeReadBufferSizeV2 = 0x2060;
// Broadcom vendor commands of controller bring-up.
inline constexpr uint16_t kWriteBdAddr = 0xFC01;
inline constexpr uint16_t kUpdateBaudRate = 0xFC18;
inline constexpr uint16_t kSetSleepMode = 0xFC27;
inline constexpr uint16_t kDownloadMinidriver = 0xFC2E;
inline constexpr uint16_t kWriteRam = 0xFC4C;
inline constexpr uint16_t kLaunchRam = 0xFC4E;
inline constexpr uint16_t kReadChipId = 0xFC79;  // read verbose config
inline constexpr uint16_t kSetDownloadConfig = 0xFE72;
inline constexpr uint16_t kCheckOtp = 0xFE2F;
inline constexpr uint16_t kBqrConfig = 0xFD5E;  // quality-report configuration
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
// 0 no loopback, 1 local loopback, 2 remote loopback.
Packet WriteLoopbackMode(uint8_t mode);

// A .hcd patch record: opcode (little-endian), length, parameters.
Bytes PatchRecord(uint16_t opcode, const Bytes& parameters);

Packet HciEvent(uint8_t code, const Bytes& parameters);
Packet CommandComplete(uint16_t opcode, uint8_t status, const Bytes& return_parameters = {});
Packet CommandStatus(uint16_t opcode, uint8_t status);
Packet HardwareError(uint8_t code);
// Event codes of the Bluetooth Core specification used here.
inline constexpr uint8_t kConnectionCompleteEvent = 0x03;
inline constexpr uint8_t kDisconnectionCompleteEvent = 0x05;
inline constexpr uint8_t kLoopbackCommandEvent = 0x19;
// The command (without its H4 byte) returned in local loopback, cut to the
// 255 bytes an event can carry.
Packet LoopbackCommand(const Packet& command);
// link_type: 0x00 SCO, 0x01 ACL.
Packet ConnectionComplete(uint8_t status, uint16_t handle, const Bytes& address_lsb_first,
                          uint8_t link_type);
Packet DisconnectionComplete(uint16_t handle, uint8_t reason);

Packet AclPacket(uint16_t handle, const Bytes& payload);
Packet ScoPacket(uint16_t handle, const Bytes& payload);
Packet IsoPacket(uint16_t handle, const Bytes& payload);

// Opcode of a command packet, 0 for anything else.
uint16_t OpcodeOf(const Packet& packet);

}  // namespace platform::sim
