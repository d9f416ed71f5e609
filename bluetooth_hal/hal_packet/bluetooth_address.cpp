/*
 * Renders an address as text, so {1, 2, 3, 4, 0xAB, 0x0C} reads "XX:XX:XX:XX:AB:0C".
 */
#include "bluetooth_hal/hal_packet/bluetooth_address.h"

#include <android-base/stringprintf.h>

namespace bluetooth_hal::hci {

std::string BluetoothAddress::ToString() const {
  return android::base::StringPrintf("XX:XX:XX:XX:%02X:%02X", bytes[4], bytes[5]);
}

}  // namespace bluetooth_hal::hci
