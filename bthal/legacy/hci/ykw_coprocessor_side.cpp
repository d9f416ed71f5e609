#include "bthal/legacy/hci/ykw_coprocessor_side.h"

#include "bthal/legacy/hci/coex_device.h"

namespace android::hardware::bluetooth::hci {

size_t YkwCoprocessorSide::SendHci(uint8_t type, const uint8_t* data, size_t length,
                                   bool command) {
  // The flow control's head is in flight from here (its mutex is held).
  if (command) shim::SetFlowControlBusy();
  return helper_.SendHci(type, data, length, command);
}

void YkwCoprocessorSide::Install() {
  static auto* side = new YkwCoprocessorSide();
  YkwApTransportHelper::Get().SetErrorReporter(
      [](uint8_t code, const std::string& text) { shim::CatchException(code, text); });
  // The WLAN coexistence driver hears of the co-processor's power requests.
  YkwApTransportHelper::Get().SetRegOnCoordinator([](int message) {
    coex_device::CoexDevice::BtRegOnCoordinate(&coex_device::CoexDevice::Get(), message >= 5,
                                               message == 4 || message == 6);
  });
  shim::SetCoprocessorSide(side);
}

}  // namespace android::hardware::bluetooth::hci
