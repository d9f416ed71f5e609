#pragma once

#include <functional>
#include <string>

#include "bluetooth_hal/transport/transport_uart_h4.h"

namespace bluetooth_hal::transport {

// What the WLAN coexistence handler is told around a change of the
// Bluetooth power line (BT_REG_ON). The values are the coexistence device's
// message numbers.
enum class BtRegOnMessage : int32_t {
  kCmdBtBeforeRegOff = 3,
  kCmdBtAfterRegOff = 4,
  kCmdBtBeforeRegOn = 5,
  kCmdBtAfterRegOn = 6,
};

// The vendor UART H4 transport (type 101): the framework's UART transport
// with its own power control, which finds the "bluetooth" rfkill switch,
// switches it and tells the coexistence handler before and after. Called on
// the transport's open and close paths; holds no lock of its own.
class TransportUartH4Brcm : public TransportUartH4 {
 public:
  // Receives the coexistence messages; installed once at start-up by the
  // launcher (the coexistence handler's CoordinateBtRegOn). Without one the
  // messages are dropped.
  using RegOnCoordinator = std::function<void(BtRegOnMessage)>;
  static void SetRegOnCoordinator(RegOnCoordinator coordinator);

  TransportType GetInstanceTransportType() const override;
  bool PowerControl(bool on) override;

 private:
  std::string GetRfkillStatePath();
};

}  // namespace bluetooth_hal::transport
