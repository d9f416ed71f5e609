// Guards the current state: each requested change is logged first, then checked against the
// transition table, and stored only when allowed.
#define LOG_TAG "bluetooth_hal.hci_router"

#include "bluetooth_hal/hal_packet/hal_state_machine.h"

#include <android-base/logging.h>

#include "bluetooth_hal/debug/log_helper.h"

namespace bluetooth_hal {

void HalStateMachine::ChangeState(HalState next) {
  // Built before state_ is overwritten, since the text needs the old state.
  const std::string change = HalStateChangeText(state_, next);
  HAL_LOG(INFO) << __func__ << ": Bluetooth HAL state changed: " << change;
  if (!IsHalStateChangeAllowed(state_, next)) {
    LOG(FATAL) << __func__ << ": Invalid Bluetooth HAL state changed! " << change;
    return;
  }
  state_ = next;
}

}  // namespace bluetooth_hal
