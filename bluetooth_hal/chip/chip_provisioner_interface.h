#pragma once

#include <functional>

#include "bluetooth_hal/hal_packet/hal_state.h"

namespace bluetooth_hal::chip {

// Brings the controller from power-on to BtChipReady, reporting each HAL
// state through the callback given to Initialize.
class ChipProvisionerInterface {
 public:
  virtual ~ChipProvisionerInterface() = default;
  virtual void Initialize(const std::function<void(HalState)>& on_hal_state_update) = 0;
  virtual bool DownloadFirmware() = 0;
  virtual bool ResetFirmware() = 0;
  // Called from another thread when the stack closes during bring-up: true
  // ends every wait at once and makes the work in progress return without
  // reporting further states; false lets the next bring-up run.
  virtual void SetCancelled(bool /*cancelled*/) {}
};

}  // namespace bluetooth_hal::chip
