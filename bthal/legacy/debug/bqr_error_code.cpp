/*
 * Turns a vendor error code into readable text and, for a fatal one, ends the process from a
 * function that carries the error's name. One macro list of codes and names is expanded twice,
 * first into a pair of functions per code and then into the table that maps a code to its pair.
 * LogFatal builds the message, searches that table and calls one function of the pair. The text
 * lookup is separate and uses its own table before it asks the shared framework.
 */
#include "bthal/legacy/debug/bqr_error_code.h"

#include <android-base/logging.h>

#include <cstdlib>
#include <iterator>

#include "bluetooth_hal/debug/bluetooth_error_code.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

struct ErrorText {
  uint8_t code;
  const char* text;
};

// Codes of the co-processor link; the others share the framework's texts.
constexpr ErrorText kLegacyTexts[] = {
    {0xA1, "Ykw Transport Prepare Failed (BtChre)"},
    {0xA2, "Ykw Unimplemented Packet Type Error (BtChre)"},
    {0xA3, "Ykw Transport OnHalt() UKT Crash (BtChre)"},
    {0xA4, "Ykw Transport OnHalt() Internal Error (BtChre)"},
    {0xC0, "Ozf Transport Prepare Failed (BtChre)"},
    {0xC1, "Ozf Unknown Error (BtChre)"},
    {0xC2, "Ozf Operation Failed (BtChre)"},
    {0xC3, "Ozf Value Is Too Big Error (BtChre)"},
    {0xC4, "Ozf System Service Error (BtChre)"},
    {0xC5, "Ozf Buffer Error (BtChre)"},
    {0xC6, "Ozf Memoy Allocation Error (BtChre)"},
    {0xC7, "Ozf Not Found Error (BtChre)"},
    {0xC8, "Ozf Not Supported Error (BtChre)"},
    {0xC9, "Ozf Bad Value Error (BtChre)"},
    {0xCA, "Ozf Operation Was Canceled (BtChre)"},
    {0xCB, "Ozf Service Not Available Error (BtChre)"},
    {0xCC, "Ozf Not Ready to Perform operation"},
    {0xCD, "Ozf Allocation Error (BtChre)"},
    {0xCE, "Ozf IO Error (BtChre)"},
    {0xCF, "Ozf Invalid Value Or Operation (BtChre)"},
    {0xD0, "Ozf Operation Timed Out (BtChre)"},
    {0xD1, "Ozf Container Full Error (BtChre)"},
    {0xD2, "Ozf Value Is Too Small Error (BtChre)"},
    {0xD3, "Ozf Item Already Exists Error (BtChre)"},
    {0xD4, "Ozf Value Out Of Range Error (BtChre)"},
    {0xD5, "Ozf Unimplemented Packet Type Error (BtChre)"},
    {0xD6, "Handle Ozf Connection Event Error (BtChre)"},
};

// Two functions per code, so that the abort names the error and whether a
// user was connected. The host logger prints the name as the line's source.
[[noreturn]] void FatalFrom(const char* name, const std::string& message) {
  // The temporary's destructor writes the line and aborts because of the FATAL severity. The name
  // takes the place of the source file, and the -1 keeps errno text out of the message. The abort
  // below lets the compiler see that the function cannot return.
  android::base::LogMessage(name, 0, android::base::FATAL, nullptr, -1).stream() << message;
  abort();
}

// For HostDownloadFw this defines HostDownloadFw and HostDownloadFw_NoImpactUser, each passing its
// own name as text. noinline stops the body from being folded into a caller, where its name would
// vanish from the stack trace.
#define BT_FATAL_PAIR(name)                                                             \
  [[noreturn, gnu::noinline]] void name(const std::string& message) {                   \
    FatalFrom(#name, message);                                                          \
  }                                                                                     \
  [[noreturn, gnu::noinline]] void name##_NoImpactUser(const std::string& message) {    \
    FatalFrom(#name "_NoImpactUser", message);                                          \
  }

// The name becomes a C++ function, so names must be unique, and renaming one changes what crash
// logs show. The search in LogFatal does not depend on the order, but it ends at the first match,
// so a repeated code would hide the later entry.
#define BT_CRASH_FUNCTIONS(X)                                                                \
  X(0x01, UartParsing) X(0x02, UartIncompletePacket) X(0x03, FirmwareChecksum)              \
  X(0x10, FirmwareHardFault) X(0x11, FirmwareMemManageFault) X(0x12, FirmwareBusFault)      \
  X(0x13, FirmwareFirmwareUsageFault) X(0x14, FirmwareWatchdogTimeout)                      \
  X(0x15, FirmwareAssertionFailure) X(0x16, FirmwareMiscellaneous)                          \
  X(0x20, FirmwareMiscellaneousMajorFault) X(0x21, FirmwareMiscellaneousCriticalFault)      \
  X(0x40, FirmwareThreadGenericError) X(0x41, FirmwareThreadInvalidFrame)                   \
  X(0x42, FirmwareThreadInvalidParam) X(0x43, FirmwareThreadUnsupportedFrame)               \
  X(0x7F, SocBigHammerFault) X(0x80, HostRxThreadStuck) X(0x81, HostHciCommandTimeout)      \
  X(0x82, HostInvalidHciEvent) X(0x83, HostUnimplementedPacketType)                         \
  X(0x84, HosHcitH4TxError) X(0x90, HostOpenUserial) X(0x91, HostPowerUpController)         \
  X(0x92, HostChangeBaudrate) X(0x93, HostResetBeforeFw) X(0x94, HostDownloadFw)            \
  X(0x95, HostResetAfterFw) X(0x96, HostBdaddrFault) X(0x97, HostCoexDeviceOpenError)       \
  X(0x98, HostAccelatedBtInitFailed) X(0x99, HostAccelatedBtShutdownFailed)                 \
  X(0xA1, ChreYkwTransportPrepareError) X(0xA2, ChreYkwUnimplementedPacketTypeError)        \
  X(0xA3, ChreYkwOnHaltUktCrash) X(0xA4, ChreYkwOnHaltInternalError)                        \
  X(0xC0, ChreOzfTransportPrepareError) X(0xC1, ChreOzfUnknownError)                        \
  X(0xC2, ChreOzfOperationFailed) X(0xC3, ChreOzfValueTooBigError)                          \
  X(0xC4, ChreOzfSystemServiceError) X(0xC5, ChreOzfBufferError)                            \
  X(0xC6, ChreOzfMemoryAllocationError) X(0xC7, ChreOzfNotFoundError)                       \
  X(0xC8, ChreOzfNotSupportedError) X(0xC9, ChreOzfBadValueError)                           \
  X(0xCA, ChreOzfOperationCanceledError) X(0xCB, ChreOzfServiceNotAvailableError)           \
  X(0xCC, ChreOzfNotReadyPerformOperationError) X(0xCD, ChreOzfAllocationError)             \
  X(0xCE, ChreOzfErrorIo) X(0xCF, ChreOzfInvalidValueError)                                 \
  X(0xD0, ChreOzfOperationTimedOutError) X(0xD1, ChreOzfContainerFullError)                 \
  X(0xD2, ChreOzfValueTooSmallError) X(0xD3, ChreOzfItemAlreadyExistsError)                 \
  X(0xD4, ChreOzfValueOutOfRangeError) X(0xD5, ChreOzfUnimplementedPacketTypeError)         \
  X(0xD6, ChreOzfHandleConnectionEventError) X(0xE0, ChreArbitratorUnimplementedPacket)        \
  X(0xE1, ChreArbitratorInvalidPacketSize)

#define BT_DEFINE(code, name) BT_FATAL_PAIR(name)
// Must come before the table, which takes the addresses of these functions.
BT_CRASH_FUNCTIONS(BT_DEFINE)
#undef BT_DEFINE

struct CrashFunction {
  uint8_t code;
  void (*fatal)(const std::string&);
  void (*no_impact)(const std::string&);
};

// 0x94 gives the row {0x94, HostDownloadFw, HostDownloadFw_NoImpactUser}; the trailing comma
// separates the rows.
#define BT_ENTRY(code, name) {code, name, name##_NoImpactUser},
constexpr CrashFunction kCrashFunctions[] = {BT_CRASH_FUNCTIONS(BT_ENTRY)};
#undef BT_ENTRY
// Breaks the build when the list grows or shrinks by accident; update the number together with the
// list.
static_assert(std::size(kCrashFunctions) == 61);

}  // namespace

std::string get_error_code_string(BqrErrorCode code) {
  // The local texts win over the framework's text for the same code. 0xE0 and 0xE1 have crash
  // functions but no entry here, so their text comes from the framework.
  for (const ErrorText& entry : kLegacyTexts) {
    if (entry.code == code) return entry.text;
  }
  return bluetooth_hal::debug::BqrErrorCodeToString(code);
}

size_t CrashFunctionCount() { return std::size(kCrashFunctions); }

void LogFatal(BqrErrorCode code, const std::string& extra_info, bool connected) {
  // The code is printed in decimal: 0x94 with "timeout" as extra info ends in "vendor error code
  // 148, extra info: timeout".
  std::string message =
      "Bluetooth HAL crash with error code 0, vendor error code " + std::to_string(code);
  if (!extra_info.empty()) message += ", extra info: " + extra_info;
  for (const CrashFunction& entry : kCrashFunctions) {
    if (entry.code != code) continue;
    // Neither function returns, so the second call is reached just when a user was connected or
    // the twin is null, and the loop needs no break.
    if (!connected && entry.no_impact != nullptr) entry.no_impact(message);
    entry.fatal(message);
  }
  // Reached for a code without a table row, such as 0x00; the log line then carries this source
  // position and no error name.
  LOG(FATAL) << message;
  abort();
}

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
