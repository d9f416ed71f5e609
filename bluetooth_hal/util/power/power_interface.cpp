/*
 * Reduces the platform's status codes to bool; both calls use kWakelockName, so a release matches
 * its acquire.
 */
#include "bluetooth_hal/util/power/power_interface.h"

#include "platform/power/power.h"

namespace bluetooth_hal::util::power {

bool PowerInterface::AcquireWakelock() {
  return acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakelockName) == 0;
}

bool PowerInterface::ReleaseWakelock() { return release_wake_lock(kWakelockName) == 0; }

}  // namespace bluetooth_hal::util::power
