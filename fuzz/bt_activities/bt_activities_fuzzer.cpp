// Feeds the connection tracker a sequence of events from the controller
// (connection, LE connection and disconnection events, whole or cut short)
// and checks its answers against a model that counts only whole events.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "bluetooth_hal/debug/bluetooth_activities.h"

namespace {

using bluetooth_hal::hci::HalPacket;

// Gives the size from which the model counts an event, picked by the event code in byte 1 and, for
// LE events, the subevent in byte 3. SIZE_MAX stands for never counted, since no vector reaches
// it.
size_t WholeLength(const std::vector<uint8_t>& event) {
  if (event.size() < 2) return SIZE_MAX;
  switch (event[1]) {
    case 0x03:
      return 14;
    case 0x05:
      return 7;
    case 0x3E:
      if (event.size() < 4) return SIZE_MAX;
      return event[3] == 0x01 ? 22 : event[3] == 0x0A ? 34 : event[3] == 0x29 ? 37 : SIZE_MAX;
    default:
      return SIZE_MAX;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bluetooth_hal::debug::BluetoothActivitiesImpl activities;
  std::map<uint16_t, bool> model;
  while (input.remaining_bytes() > 0) {
    std::vector<uint8_t> event = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40));
    // The packet type byte is forced to that of an HCI event, so the input's bytes go to the codes
    // and fields.
    if (!event.empty()) event[0] = 0x04;
    activities.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, HalPacket(event));
    // Longer events count too. Passing this test also keeps the indexes below in range, as the
    // shortest counted event has 7 bytes.
    if (event.size() >= WholeLength(event)) {
      const bool le = event[1] == 0x3E;
      const uint8_t status = event[le ? 4 : 3];
      // The subevent byte shifts LE fields by one. A disconnection 04 05 04 00 2A 00 13 has status
      // 0 and handle 0x002A.
      const size_t at = le ? 5 : 4;
      const auto handle = static_cast<uint16_t>(event[at] | event[at + 1] << 8);
      if (status == 0) {
        if (event[1] == 0x05) {
          model.erase(handle);
        } else {
          model[handle] = true;
        }
      }
    }
    // Equal counts plus every model handle connected leave no room for a stale extra handle.
    if (activities.GetConnectionHandleCount() != model.size()) std::abort();
    for (const auto& [handle, connected] : model) {
      if (!activities.IsConnected(handle)) std::abort();
    }
  }
  return 0;
}
