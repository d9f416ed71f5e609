/*
 * Translates error codes into text and ends the process in a way that names the error. Two tables
 * are keyed by the same numeric code, one holding texts and the other holding functions that log
 * and abort. LogFatal builds the message, looks the code up in the function table and calls the
 * match, or logs the fatal line itself when there is none. The text functions stand apart from
 * that path and simply return strings, the coredump one using the other for the vendor error.
 */
#include "bluetooth_hal/debug/bluetooth_error_code.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <cstdlib>
#include <iterator>

namespace bluetooth_hal::debug {
namespace {

struct ErrorText {
  uint8_t code;
  const char* text;
};

// Searched from the top by code, so the order is for reading. A code can have a text here without
// a function in kFatalFunctions: 0x17 is one, and LogFatal then takes its fallback.
constexpr ErrorText kErrorTexts[] = {
    {0x01, "UART Parsing error (BtFw)"},
    {0x02, "UART Incomplete Packet (BtFw)"},
    {0x03, "Patch Firmware checksum failure (BtFw)"},
    {0x10, "Firmware Crash due to Hard Fault (BtFw)"},
    {0x11, "Firmware Crash due to Mem manage Fault (BtFw)"},
    {0x12, "Firmware Crash due to Bus Fault (BtFw)"},
    {0x13, "Firmware Crash due to Usage fault (BtFw)"},
    {0x14, "Firmware Crash due to Watchdog timeout (BtFw)"},
    {0x15, "Firmware Crash due to Assertion failure (BtFw)"},
    {0x16, "Firmware Crash Miscallaneuous (BtFw)"},
    {0x17, "HCI Command Timeout (BtCmd)"},
    {0x20, "Firmware Miscellaneous error - Major (BtFw)"},
    {0x21, "Firmware Miscellaneous error - Critical (BtFw)"},
    {0x40, "Firmware crash due to 15.4 Thread error (ThreadFw)"},
    {0x41, "Firmware crash due to detecting malformed frame from host (ThreadFw)"},
    {0x42, "Firmware crash due to receiving invalid frame meta-data/parameters (ThreadFw)"},
    {0x43, "Firmware crash due to receiving frames from host with unsupported command ID "
           "(ThreadFw)"},
    {0x7F, "Soc Big Hammer Error (BtWifi)"},
    {0x80, "Host RX Thread Stuck (BtHal)"},
    {0x81, "Host HCI Command Timeout (BtHal)"},
    {0x82, "Invalid / un-reassembled HCI event (BtHal)"},
    {0x83, "Host Received Unimplemented Packet Type (BtHal)"},
    {0x84, "Host HCI H4 TX Error (BtHal)"},
    {0x90, "Host Open Userial Error (BtHal)"},
    {0x91, "Host Can't Power Up Controller (BtHal)"},
    {0x92, "Host Change Baudrate Error (BtHal)"},
    {0x93, "Host HCI Reset Error Before FW Download (BtHal)"},
    {0x94, "Host Firmware Download Error (BtHal)"},
    {0x95, "Host HCI Reset Error After FW Download (BtHal)"},
    {0x96, "Host Can't fetch the provisioning BDA (BtHal)"},
    {0x98, "Host Accelerated Init Failed (BtHal)"},
    {0x99, "Host Accelerated ShutDown Failed (BtHal)"},
    {0xE0, "Arbitrator Detected Unimplemented Packet Type Error (BtChre)"},
    {0xE1, "Arbitrator Detected Invalid Packet Size (BtChre)"},
};

// One function per error code, so that the abort names the error. The host
// logger prints the function's name where a source file would stand.
#define BT_FATAL_FUNCTION(name)                                                              \
  [[noreturn, gnu::noinline]] void name(const std::string& message) {                        \
    android::base::LogMessage(#name, __LINE__, android::base::FATAL, nullptr, -1).stream()   \
        << message;                                                                          \
    abort();                                                                                 \
  }

// The names are output: each is logged as the line's source and stands in the backtrace, so a
// changed spelling changes how crashes are reported. noinline keeps a separate stack frame for
// each function. The FATAL message aborts when the temporary is destroyed at the end of the
// statement, and the abort() behind it keeps the noreturn promise visible to the compiler.
BT_FATAL_FUNCTION(UartParsing)
BT_FATAL_FUNCTION(UartIncompletePacket)
BT_FATAL_FUNCTION(FirmwareChecksum)
BT_FATAL_FUNCTION(FirmwareHardFault)
BT_FATAL_FUNCTION(FirmwareMemManageFault)
BT_FATAL_FUNCTION(FirmwareBusFault)
BT_FATAL_FUNCTION(FirmwareFirmwareUsageFault)
BT_FATAL_FUNCTION(FirmwareWatchdogTimeout)
BT_FATAL_FUNCTION(FirmwareAssertionFailure)
BT_FATAL_FUNCTION(FirmwareMiscellaneous)
BT_FATAL_FUNCTION(FirmwareMiscellaneousMajorFault)
BT_FATAL_FUNCTION(FirmwareMiscellaneousCriticalFault)
BT_FATAL_FUNCTION(FirmwareThreadGenericError)
BT_FATAL_FUNCTION(FirmwareThreadInvalidFrame)
BT_FATAL_FUNCTION(FirmwareThreadInvalidParam)
BT_FATAL_FUNCTION(FirmwareThreadUnsupportedFrame)
BT_FATAL_FUNCTION(SocBigHammerFault)
BT_FATAL_FUNCTION(HostRxThreadStuck)
BT_FATAL_FUNCTION(HostHciCommandTimeout)
BT_FATAL_FUNCTION(HostInvalidHciEvent)
BT_FATAL_FUNCTION(HostUnimplementedPacketType)
BT_FATAL_FUNCTION(HosHcitH4TxError)
BT_FATAL_FUNCTION(HostOpenUserial)
BT_FATAL_FUNCTION(HostPowerUpController)
BT_FATAL_FUNCTION(HostChangeBaudrate)
BT_FATAL_FUNCTION(HostResetBeforeFw)
BT_FATAL_FUNCTION(HostDownloadFw)
BT_FATAL_FUNCTION(HostResetAfterFw)
BT_FATAL_FUNCTION(HostBdaddrFault)
BT_FATAL_FUNCTION(HostCoexDeviceOpenError)
BT_FATAL_FUNCTION(HostAccelatedBtInitFailed)
BT_FATAL_FUNCTION(HostAccelatedBtShutdownFailed)
BT_FATAL_FUNCTION(ChreArbitratorUnimplementedPacket)
BT_FATAL_FUNCTION(ChreArbitratorInvalidPacketSize)

#undef BT_FATAL_FUNCTION

struct FatalFunction {
  // The numeric value of a BqrErrorCode, compared after the cast in LogFatal.
  uint8_t code;
  // noreturn is not part of the pointer's type, so the compiler assumes that a call may come back;
  // LogFatal therefore ends with an abort() of its own.
  void (*function)(const std::string&);
};

// Pairs each code with its function by hand, so a new entry needs the code, the function and the
// count below changed together. Codes 0x17 and 0xA1 to 0xA4 have no entry and use the fallback in
// LogFatal.
constexpr FatalFunction kFatalFunctions[] = {
    {0x01, UartParsing},
    {0x02, UartIncompletePacket},
    {0x03, FirmwareChecksum},
    {0x10, FirmwareHardFault},
    {0x11, FirmwareMemManageFault},
    {0x12, FirmwareBusFault},
    {0x13, FirmwareFirmwareUsageFault},
    {0x14, FirmwareWatchdogTimeout},
    {0x15, FirmwareAssertionFailure},
    {0x16, FirmwareMiscellaneous},
    {0x20, FirmwareMiscellaneousMajorFault},
    {0x21, FirmwareMiscellaneousCriticalFault},
    {0x40, FirmwareThreadGenericError},
    {0x41, FirmwareThreadInvalidFrame},
    {0x42, FirmwareThreadInvalidParam},
    {0x43, FirmwareThreadUnsupportedFrame},
    {0x7F, SocBigHammerFault},
    {0x80, HostRxThreadStuck},
    {0x81, HostHciCommandTimeout},
    {0x82, HostInvalidHciEvent},
    {0x83, HostUnimplementedPacketType},
    {0x84, HosHcitH4TxError},
    {0x90, HostOpenUserial},
    {0x91, HostPowerUpController},
    {0x92, HostChangeBaudrate},
    {0x93, HostResetBeforeFw},
    {0x94, HostDownloadFw},
    {0x95, HostResetAfterFw},
    {0x96, HostBdaddrFault},
    {0x97, HostCoexDeviceOpenError},
    {0x98, HostAccelatedBtInitFailed},
    {0x99, HostAccelatedBtShutdownFailed},
    {0xE0, ChreArbitratorUnimplementedPacket},
    {0xE1, ChreArbitratorInvalidPacketSize},
};
// Breaks the build when an entry is added or lost without a matching change here. It checks the
// count alone, not whether codes repeat or fit their functions.
static_assert(std::size(kFatalFunctions) == 34);

}  // namespace

std::string BqrErrorCodeToString(uint8_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    // The first match wins, and the literal is copied into the returned string.
    if (entry.code == code) return entry.text;
  }
  return "Undefined error code";
}

// Takes the raw byte and not the enum, so values outside CoredumpErrorCode reach the default
// branch. vendor_error affects the text for code 2 and is ignored for the others, 0xFF included.
std::string CoredumpErrorCodeToString(uint8_t code, uint8_t vendor_error) {
  switch (code) {
    case 0:
      return "Force Collect Coredump (BtFw)";
    case 1:
      return "Controller Hw Error (BtFw)";
    case 2:
      // With vendor_error 0x81 the result is "Controller Root Inflammed (vendor_error: 0x81) -
      // Host HCI Command Timeout (BtHal)".
      return android::base::StringPrintf("Controller Root Inflammed (vendor_error: 0x%02x) - ",
                                         vendor_error) +
             BqrErrorCodeToString(vendor_error);
    case 3:
      return "Controller Debug Info Data Dump Without Root Inflammed (BtFw)";
    case 4:
      return "Debug Info Event (BtFw)";
    case 5:
      return "Controller Unimplemented Packet Type (BtFw)";
    case 0xFF:
      return "Vendor Error";
    default:
      // Printed in decimal: code 6 gives "Unknown Error Code <6>".
      return "Unknown Error Code <" + std::to_string(code) + ">";
  }
}

void LogFatal(BqrErrorCode code, const std::string& extra_info) {
  const uint8_t value = static_cast<uint8_t>(code);
  std::string message =
      "Bluetooth HAL crash with error code 0, vendor error code " + std::to_string(value);
  if (!extra_info.empty()) message += ", extra info: " + extra_info;
  for (const FatalFunction& entry : kFatalFunctions) {
    // The called function aborts, so the loop never goes past a match.
    if (entry.code == value) entry.function(message);
  }
  // Reached for a code without a function, for example 0xA1. The log then shows this source file
  // in place of an error name.
  LOG(FATAL) << message;
  abort();
}

}  // namespace bluetooth_hal::debug
