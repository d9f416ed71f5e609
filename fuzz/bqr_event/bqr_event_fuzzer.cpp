// Parses controller bytes as quality-report events of every layout and runs
// them through the quality-report handler, after a vendor-capability reply
// that the input chooses. Checks that every parser accepts only what its
// length allows and that no text shows a whole address.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/bqr/bqr_handler.h"

namespace {

using bluetooth_hal::bqr::BqrEvent;
using bluetooth_hal::bqr::BqrHandler;
using bluetooth_hal::bqr::BqrLinkQualityEventV1ToV3;
using bluetooth_hal::bqr::BqrLinkQualityEventV4;
using bluetooth_hal::bqr::BqrLinkQualityEventV5;
using bluetooth_hal::bqr::BqrLinkQualityEventV6;
using bluetooth_hal::bqr::BqrLinkQualityEventV7;
using bluetooth_hal::bqr::BqrRootInflammationEvent;
using bluetooth_hal::hci::HalPacket;

// A valid parse must come from a whole event at least `min_length` long.
void Check(const HalPacket& packet, bool valid, size_t min_length) {
  if (!valid) return;
  if (packet.size() < min_length || packet.size() != packet[2] + 3u) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint16_t capability = input.ConsumeIntegral<uint16_t>();
  const HalPacket packet(input.ConsumeRemainingBytes<uint8_t>());

  const BqrEvent event(packet);
  Check(packet, event.IsValid(), 5);
  Check(packet, BqrRootInflammationEvent(packet).IsValid(), 7);
  Check(packet, BqrLinkQualityEventV1ToV3(packet).IsValid(), 52);
  Check(packet, BqrLinkQualityEventV4(packet).IsValid(), 76);
  Check(packet, BqrLinkQualityEventV5(packet).IsValid(), 83);
  const BqrLinkQualityEventV6 v6(packet);
  Check(packet, v6.IsValid(), 89);
  Check(packet, BqrLinkQualityEventV7(packet).IsValid(), 89);
  if (v6.IsValid() && v6.ToString().find(", Address: XX:XX:XX:XX:") == std::string::npos) {
    std::abort();
  }

  BqrHandler handler;
  handler.OnMonitorPacketCallback(
      bluetooth_hal::hci::MonitorMode::kMonitor,
      HalPacket({0x04, 0x0E, 0x0E, 0x01, 0x53, 0xFD, 0x00, 0, 0, 0, 0, 0, 0, 0,
                 static_cast<uint8_t>(capability), static_cast<uint8_t>(capability >> 8)}));
  handler.OnMonitorPacketCallback(bluetooth_hal::hci::MonitorMode::kMonitor, packet);
  return 0;
}
