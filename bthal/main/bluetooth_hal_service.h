#pragma once

#include "bthal/bluetooth_hal/launcher/bluetooth_hal_launcher.h"

namespace bluetooth_hal {

// Start-up of bluetooth-hal-service: a binder pool of one thread, then the
// stack the launcher chose. Returns 0 when the binder pool stops.
int RunBluetoothHalService();
int RunBluetoothHalService(BluetoothHalLauncher& launcher);

}  // namespace bluetooth_hal
