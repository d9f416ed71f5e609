#pragma once

#include <cstdint>
#include <vector>

namespace bluetooth_hal::bqr::testing {

// A quality-report vendor event of `total` bytes (indicator included) with a
// consistent parameter length; the fields after the report id count up from
// 0x10 unless set afterwards.
inline std::vector<uint8_t> BqrEventBytes(uint8_t report_id, size_t total) {
  std::vector<uint8_t> bytes(total);
  for (size_t i = 5; i < total; ++i) bytes[i] = static_cast<uint8_t>(0x10 + i);
  bytes[0] = 0x04;
  bytes[1] = 0xFF;
  bytes[2] = static_cast<uint8_t>(total - 3);
  bytes[3] = 0x58;
  bytes[4] = report_id;
  return bytes;
}

// The Command Complete of the vendor-capability command (0xFD53) carrying
// `capability` at offsets 14-15.
inline std::vector<uint8_t> VendorCapabilityComplete(uint16_t capability, uint8_t status = 0) {
  return {0x04, 0x0E, 0x0E, 0x01, 0x53, 0xFD, status, 0, 0, 0, 0, 0, 0, 0,
          static_cast<uint8_t>(capability), static_cast<uint8_t>(capability >> 8)};
}

}  // namespace bluetooth_hal::bqr::testing
