#pragma once

#include <functional>
#include <memory>

#include "bluetooth_hal/chip/chip_provisioner_interface.h"

namespace bluetooth_hal::chip {

// Runs the process-wide chip provisioner on its own worker thread (queue of
// 10). The provisioner is made on the first Initialize message by the vendor
// factory (SetProvisionerFactory, read under the factory slot's lock) or, when
// there is none or it makes nothing, is a plain ChipProvisioner; later
// Initialize messages change nothing. The Post functions are thread-safe and
// return at once (a queue full for 10 s ends the process).
class AsyncChipProvisioner {
 public:
  using Factory = std::function<std::unique_ptr<ChipProvisionerInterface>()>;

  // A later call replaces the factory; it is used only before the
  // provisioner exists.
  static void SetProvisionerFactory(Factory factory);
  static void PostInitialize(std::function<void(HalState)> on_hal_state_update);
  static void PostDownloadFirmware();
  static void PostResetFirmware();
  // Stops a bring-up in progress: the provisioner's waits end, queued
  // messages are dropped and no HAL state it reports reaches the callback
  // any more. Returns once the worker has finished what it was doing, so
  // nothing of the bring-up runs afterwards; a later Post starts clean. On
  // the worker's own thread it does nothing.
  static void CancelAndWait();
};

}  // namespace bluetooth_hal::chip
