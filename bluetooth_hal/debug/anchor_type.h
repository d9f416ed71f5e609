#pragma once

#include <cstdint>

namespace bluetooth_hal::debug {

// A place in the framework whose last log line stays available. kNone lines
// go to the ring only.
enum class AnchorType : uint8_t {
  kNone = 0,
  kHciProxyStart = 1,
  kHciInitialize = 2,
  kHciClose = 3,
  kHciServiceDied = 4,
  kSendHciCommand = 5,
  kSendAclData = 6,
  kSendScoData = 7,
  kSendIsoData = 8,
  kEventReceived = 9,
  kAclDataReceived = 10,
  kScoDataReceived = 11,
  kIsoDataReceived = 12,
  kRouterInitialize = 13,
  kTxTask = 14,
  kRouterPacketReady = 15,
  kThreadAccept = 16,
  kThreadStopNotification = 17,
  kThreadSocketDeleted = 18,
  kThreadReceiveFailure = 19,
  kThreadConnectRequest = 20,
  kThreadHardwareReset = 21,
  kUartOpen = 22,
  kUartClose = 23,
  kUartOpenResult = 24,
  kPowerControl = 25,
  kPowerControlState = 26,
  kWakelockWatchdog = 27,
};

}  // namespace bluetooth_hal::debug
