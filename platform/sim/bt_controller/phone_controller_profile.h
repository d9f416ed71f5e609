#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/sim/bt_controller/hci_builders.h"

// What the simulated controller reports about itself after bring-up: a
// Bluetooth 5.3 phone controller (BR/EDR and LE). Field layouts follow the
// Bluetooth Core specification's command return parameters.
namespace platform::sim::profile {

// Read Local Version Information.
inline constexpr uint8_t kHciVersion = 0x0C;  // Bluetooth 5.3
inline constexpr uint16_t kHciRevision = 0x1234;
inline constexpr uint8_t kLmpVersion = 0x0C;
inline constexpr uint16_t kManufacturer = 0x000F;  // Broadcom
inline constexpr uint16_t kLmpSubversion = 0x4321;

// Read BD_ADDR, least significant byte first (11:22:33:44:55:66).
inline constexpr std::array<uint8_t, 6> kBdAddr = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};

// Read Buffer Size.
inline constexpr uint16_t kAclDataPacketLength = 1021;
inline constexpr uint8_t kSynchronousDataPacketLength = 120;
inline constexpr uint16_t kTotalAclDataPackets = 8;
inline constexpr uint16_t kTotalSynchronousDataPackets = 12;

// LE Read Buffer Size (v1 and v2).
inline constexpr uint16_t kLeAclDataPacketLength = 251;
inline constexpr uint8_t kTotalLeAclDataPackets = 8;
inline constexpr uint16_t kIsoDataPacketLength = 996;
inline constexpr uint8_t kTotalIsoDataPackets = 8;

inline constexpr uint8_t kAdvertisingSets = 16;
inline constexpr uint8_t kResolvingListSize = 8;

// LE Read Maximum Data Length: octets and microseconds (LE Coded at 125 kb/s).
inline constexpr uint16_t kMaxTxOctets = 251;
inline constexpr uint16_t kMaxTxTime = 17040;
inline constexpr uint16_t kMaxRxOctets = 251;
inline constexpr uint16_t kMaxRxTime = 17040;

// LMP features, page 0: 3/5-slot, encryption, role switch, sniff, EDR 2/3
// Mb/s, eSCO, LE supported (controller), secure simple pairing, ...
inline constexpr std::array<uint8_t, 8> kLmpFeatures = {0xBF, 0xFE, 0x0F, 0xFE,
                                                        0xDB, 0xFF, 0x7B, 0x87};
inline constexpr int kLmpLeSupportedBit = 38;

// LE features (bit numbers of the LE feature mask).
namespace le_feature {
inline constexpr int kEncryption = 0;
inline constexpr int kDataPacketLengthExtension = 5;
inline constexpr int kLlPrivacy = 6;
inline constexpr int k2mPhy = 8;
inline constexpr int kCodedPhy = 11;
inline constexpr int kExtendedAdvertising = 12;
inline constexpr int kPeriodicAdvertising = 13;
inline constexpr int kChannelSelectionAlgorithm2 = 14;
inline constexpr int kConnectedIsochronousStreamCentral = 28;
inline constexpr int kConnectedIsochronousStreamPeripheral = 29;
inline constexpr int kIsochronousBroadcaster = 30;
inline constexpr int kSynchronizedReceiver = 31;
}  // namespace le_feature
// Bits 0-14, 16 and 24-32: LE up to LE audio, no direction finding.
inline constexpr std::array<uint8_t, 8> kLeFeatures = {0xFF, 0x7F, 0x01, 0xFF,
                                                       0x01, 0x00, 0x00, 0x00};

inline constexpr bool HasFeatureBit(const std::array<uint8_t, 8>& mask, int bit) {
  return (mask[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1;
}

// Read Local Supported Commands: (octet, bit) of every command the
// controller answers, and the 64-octet mask built from them.
inline constexpr std::pair<uint16_t, std::pair<int, int>> kSupportedCommandBits[] = {
    {opcode::kSetEventMask, {5, 6}},
    {opcode::kReset, {5, 7}},
    {opcode::kReadLocalVersion, {14, 3}},
    {opcode::kReadLocalSupportedFeatures, {14, 5}},
    {opcode::kReadBufferSize, {14, 7}},
    {opcode::kReadBdAddr, {15, 1}},
    {opcode::kReadLoopbackMode, {16, 0}},
    {opcode::kWriteLoopbackMode, {16, 1}},
    {opcode::kLeSetEventMask, {25, 0}},
    {opcode::kLeReadBufferSize, {25, 1}},
    {opcode::kLeReadLocalSupportedFeatures, {25, 2}},
    {opcode::kLeReadResolvingListSize, {34, 6}},
    {opcode::kLeReadMaximumDataLength, {35, 3}},
    {opcode::kLeReadNumberOfSupportedAdvertisingSets, {36, 7}},
    {opcode::kLeReadBufferSizeV2, {41, 5}},
};

Bytes SupportedCommands();
// Whether `mask` (a Read Local Supported Commands reply's 64 octets) marks
// `command` as supported; false for commands not listed above.
bool IsCommandSupported(const Bytes& mask, uint16_t command);

}  // namespace platform::sim::profile
