// bluetooth-hal-service: the Bluetooth HAL process.
#include <android-base/logging.h>

#include "bthal/main/bluetooth_hal_service.h"

int main(int, char** argv) {
  android::base::InitLogging(argv);
  return bluetooth_hal::RunBluetoothHalService();
}
