#pragma once

#include <functional>
#include <memory>

#include "bluetooth_hal/chip/chip_provisioner_interface.h"

namespace bluetooth_hal::chip {

// Runs the process-wide chip provisioner on its own worker thread. The
// provisioner is made by the installed factory on the first Initialize
// message; without a factory the messages are logged and dropped. The Post
// functions are thread-safe and return at once.
class AsyncChipProvisioner {
 public:
  using Factory = std::function<std::unique_ptr<ChipProvisionerInterface>()>;

  static void SetProvisionerFactory(Factory factory);
  static void PostInitialize(std::function<void(HalState)> on_hal_state_update);
  static void PostDownloadFirmware();
  static void PostResetFirmware();
};

}  // namespace bluetooth_hal::chip
