#pragma once

#include <cstdint>
#include <string>

namespace android::hardware::bluetooth::V1_1::velkhost::debug {

// The vendor error code of a root-inflammation report: the framework's codes
// and the co-processor ones only the legacy stack knows.
using BqrErrorCode = uint8_t;

inline constexpr BqrErrorCode kHostInvalidHciEvent = 0x82;
inline constexpr BqrErrorCode kHostUnimplementedPacketType = 0x83;
inline constexpr BqrErrorCode kHostOpenUserial = 0x90;
inline constexpr BqrErrorCode kHostPowerUpController = 0x91;
inline constexpr BqrErrorCode kHostChangeBaudrate = 0x92;
inline constexpr BqrErrorCode kHostResetBeforeFw = 0x93;
inline constexpr BqrErrorCode kHostDownloadFw = 0x94;
inline constexpr BqrErrorCode kHostResetAfterFw = 0x95;
inline constexpr BqrErrorCode kHostBdaddrFault = 0x96;

// The code's text, or "Undefined error code".
std::string get_error_code_string(BqrErrorCode code);

// Ends the process with "Bluetooth HAL crash with error code 0, vendor error
// code <code>[, extra info: ...]" logged at FATAL from the function named
// after the code; its "_NoImpactUser" twin when no user was connected.
[[noreturn]] void LogFatal(BqrErrorCode code, const std::string& extra_info, bool connected);

// Number of codes with a crash function (for tests).
size_t CrashFunctionCount();

}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
