// Parses controller bytes as CCC time-sync events. Checks that only a whole
// 26-byte 0xD0 vendor event is valid and that the accessors stay in range.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_timesync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bluetooth_hal::hci::HalPacket packet(std::vector<uint8_t>(data, data + size));
  const bluetooth_hal::extensions::ccc::BluetoothCccTimesyncEvent event(packet);
  if (event.IsValid() &&
      (packet.size() != 26 || packet[0] != 0x04 || packet[1] != 0xFF || packet[3] != 0xD0)) {
    std::abort();
  }
  const int direction = event.GetDirection();
  if (direction < -1 || direction > 1) std::abort();
  const int id = event.GetEventId();
  if (event.IsValid() ? (id < -1 || id > 1) : id != 0xFF) std::abort();
  return 0;
}
