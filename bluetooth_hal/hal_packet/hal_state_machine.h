#pragma once

#include "bluetooth_hal/hal_packet/hal_state.h"

namespace bluetooth_hal {

// The one current HalState. The owner (the HCI router) serialises calls under
// its own lock; this class has none.
class HalStateMachine {
 public:
  HalState GetState() const { return state_; }

  // Logs the change and stores `next`. A change the transition table does not
  // allow ends the process (FATAL): the platform restarts the service.
  void ChangeState(HalState next);

 private:
  HalState state_ = HalState::kShutdown;
};

}  // namespace bluetooth_hal
