// The WLAN driver's events on "/dev/wbrc" as the legacy coexistence device
// classifies them, four bytes at a time, checked against the frame layout:
// only an event of the driver (b0 = 1) about BT_REG_ON (b2 = 1) with code
// 0x42 or 0x43 takes Bluetooth down, and only 0x43 asks for the
// acknowledgement.

#include <cstdint>
#include <cstdlib>

#include "bthal/legacy/hci/coex_device.h"

using android::hardware::bluetooth::coex_device::ClassifyDriverEvent;
using android::hardware::bluetooth::coex_device::DriverEvent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t offset = 0; offset + 4 <= size; offset += 4) {
    const uint8_t event[4] = {data[offset], data[offset + 1], data[offset + 2], data[offset + 3]};
    const DriverEvent kind = ClassifyDriverEvent(event);
    const bool reg_on = event[0] == 0x01 && event[2] == 0x01;
    const bool hammer = reg_on && (event[3] == 0x42 || event[3] == 0x43);
    const bool is_hammer =
        kind == DriverEvent::kDeassertRegOn || kind == DriverEvent::kDeassertRegOnWithAck;
    if (hammer != is_hammer) std::abort();
    if ((kind == DriverEvent::kDeassertRegOnWithAck) != (hammer && event[3] == 0x43)) std::abort();
    if ((kind == DriverEvent::kUnexpected) != (event[0] != 0x01)) std::abort();
  }
  return 0;
}
