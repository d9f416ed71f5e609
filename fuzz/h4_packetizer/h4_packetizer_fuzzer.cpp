// Feeds the H4 packetizer a byte stream cut into arbitrary slices, with and
// without the rescuer, and checks each delivered packet against its header
// and each offset the rescuer finds against the packet types it may name.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/transport/hci_packet_rescuer.h"
#include "bluetooth_hal/transport/hci_packetizer.h"

namespace {

using bluetooth_hal::hci::HalPacket;
using bluetooth_hal::transport::HciPacketizer;
using bluetooth_hal::transport::HciPacketRescuer;

// Header length after the type byte and the payload length the header
// announces, as the H4 framing defines them.
bool ExpectedSize(const HalPacket& packet, size_t* size) {
  if (packet.size() == 0) return false;
  size_t header = 0;
  switch (packet[0]) {
    case 0x01: case 0x03: header = 3; break;
    case 0x04: header = 2; break;
    case 0x02: case 0x05: case 0x70: header = 4; break;
    default: return false;
  }
  if (packet.size() < 1 + header) return false;
  size_t payload = 0;
  switch (packet[0]) {
    case 0x01: case 0x03: payload = packet[3]; break;
    case 0x04: payload = packet[2]; break;
    case 0x02: case 0x70: payload = packet[3] | (packet[4] << 8); break;
    case 0x05: payload = packet[3] | ((packet[4] & 0x3F) << 8); break;
  }
  *size = 1 + header + payload;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool rescue = input.ConsumeBool();
  bluetooth_hal::config::HalConfigLoader::GetLoader().LoadConfigFromString(
      rescue ? R"({"enhanced_packet_validation_supported": true})"
             : R"({"enhanced_packet_validation_supported": false})");

  size_t delivered_bytes = 0;
  HciPacketizer packetizer([&](const HalPacket& packet) {
    size_t expected = 0;
    if (!ExpectedSize(packet, &expected) || packet.size() != expected) std::abort();
    delivered_bytes += packet.size();
  });

  size_t fed = 0;
  while (input.remaining_bytes() > 0) {
    const size_t slice_size = input.ConsumeIntegralInRange<size_t>(1, 300);
    const std::vector<uint8_t> slice = input.ConsumeBytes<uint8_t>(slice_size);
    std::span<const uint8_t> rest(slice);
    // The rescuer names a Thread, event or ACL start inside the data, or its end.
    HciPacketRescuer rescuer;
    const size_t offset = rescuer.FindValidPacketOffset(rest);
    if (offset > rest.size()) std::abort();
    if (offset < rest.size() && rest[offset] != 0x70 && rest[offset] != 0x04 &&
        rest[offset] != 0x02) {
      std::abort();
    }
    while (!rest.empty()) {
      const size_t consumed = packetizer.ProcessData(rest);
      if (consumed > rest.size()) std::abort();
      if (consumed == 0) return 0;  // the reader gives up on such a stream
      fed += consumed;
      rest = rest.subspan(consumed);
    }
  }
  // The packetizer never delivers more bytes than it was given.
  if (delivered_bytes > fed) std::abort();
  return 0;
}
