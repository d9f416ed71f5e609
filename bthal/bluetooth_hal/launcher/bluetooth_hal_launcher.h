#pragma once

#include "bthal/bluetooth_hal/launcher/vendor_plugins.h"

namespace bluetooth_hal {

// Decides once per process whether the HAL framework (true) or the legacy
// stack runs, and starts the framework with the vendor plug-ins. The
// process-wide launcher comes from GetLauncher(); its decision never changes.
// Runs on the main thread.
class BluetoothHalLauncher {
 public:
  static BluetoothHalLauncher& GetLauncher();

  // Reads "persist.vendor.bluetooth.bluetooth_hal.force_enabled", the
  // hardware revision and the HAL configuration's unsupported stages.
  BluetoothHalLauncher();

  bool IsHalFrameworkEnabled() const { return hal_framework_enabled_; }

  // Plugs the vendor pieces into the framework and starts it; joins the
  // binder thread pool and returns only when the pool stops.
  void Start();
  void Start(const VendorPlugins& plugins);

 private:
  bool hal_framework_enabled_ = false;
};

}  // namespace bluetooth_hal
