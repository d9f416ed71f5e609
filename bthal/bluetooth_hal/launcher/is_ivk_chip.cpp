/*
 * Compares the boot hardware id with a fixed, case-sensitive prefix; an unset property reads as
 * empty and gives false.
 */
#include "bthal/bluetooth_hal/launcher/is_ivk_chip.h"

#include <string>

#include "bluetooth_hal/util/android_base_wrapper.h"

namespace bluetooth_hal::transport {

bool IsIvkChip() {
  const std::string hwid =
      util::AndroidBaseWrapper::GetWrapper().GetProperty("ro.boot.cdt_hwid", "");
  return hwid.starts_with("0x0007");
}

}  // namespace bluetooth_hal::transport
