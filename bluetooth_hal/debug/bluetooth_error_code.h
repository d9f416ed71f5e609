#pragma once

#include <cstdint>
#include <string>

namespace bluetooth_hal::debug {

// Why a coredump is written.
enum class CoredumpErrorCode : uint8_t {
  kForceCollectCoredump = 0,
  kControllerHwError = 1,
  kControllerRootInflammed = 2,
  kControllerDebugDumpWithoutRootInflammed = 3,
  kControllerDebugInfo = 4,
  kControllerUnimplementedPacketType = 5,
  kVendor = 0xFF,
};

// The vendor error code of a root-inflammation quality report, raised by the
// controller or by the host.
enum class BqrErrorCode : uint8_t {
  kUartParsing = 0x01,
  kUartIncompletePacket = 0x02,
  kFirmwareChecksum = 0x03,
  kFirmwareHardFault = 0x10,
  kFirmwareMemManageFault = 0x11,
  kFirmwareBusFault = 0x12,
  kFirmwareUsageFault = 0x13,
  kFirmwareWatchdogTimeout = 0x14,
  kFirmwareAssertionFailure = 0x15,
  kFirmwareMiscellaneous = 0x16,
  kFirmwareHciCommandTimeout = 0x17,
  kFirmwareMiscellaneousMajorFault = 0x20,
  kFirmwareMiscellaneousCriticalFault = 0x21,
  kFirmwareThreadGenericError = 0x40,
  kFirmwareThreadInvalidFrame = 0x41,
  kFirmwareThreadInvalidParam = 0x42,
  kFirmwareThreadUnsupportedFrame = 0x43,
  kSocBigHammerFault = 0x7F,
  kHostRxThreadStuck = 0x80,
  kHostHciCommandTimeout = 0x81,
  kHostInvalidHciEvent = 0x82,
  kHostUnimplementedPacketType = 0x83,
  kHostHciH4TxError = 0x84,
  kHostOpenUserial = 0x90,
  kHostPowerUpController = 0x91,
  kHostChangeBaudrate = 0x92,
  kHostResetBeforeFw = 0x93,
  kHostDownloadFw = 0x94,
  kHostResetAfterFw = 0x95,
  kHostBdaddrFault = 0x96,
  kHostCoexDeviceOpenError = 0x97,
  kHostAcceleratedBtInitFailed = 0x98,
  kHostAcceleratedBtShutdownFailed = 0x99,
  // The co-processor link (YkwApTransportHelper).
  kChreYkwTransportPrepareError = 0xA1,
  kChreYkwUnimplementedPacketTypeError = 0xA2,
  kChreYkwOnHaltUktCrash = 0xA3,
  kChreYkwOnHaltInternalError = 0xA4,
  kChreArbitratorUnimplementedPacket = 0xE0,
  kChreArbitratorInvalidPacketSize = 0xE1,
};

// "Undefined error code" for a code without a text.
std::string BqrErrorCodeToString(uint8_t code);
std::string CoredumpErrorCodeToString(uint8_t code, uint8_t vendor_error);

// Ends the process with a FATAL line "Bluetooth HAL crash with error code 0,
// vendor error code <code>[, extra info: <extra_info>]" logged by the fatal
// function named after the code (for example HostOpenUserial), so the crash
// report names the error. The host log shows that name as the line's source.
[[noreturn]] void LogFatal(BqrErrorCode code, const std::string& extra_info);

}  // namespace bluetooth_hal::debug
