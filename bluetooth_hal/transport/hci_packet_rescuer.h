#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bluetooth_hal/transport/connection_tracker.h"
#include "bluetooth_hal/transport/vendor_packet_validator.h"

namespace bluetooth_hal::transport {

// Finds the first plausible H4 packet start in bytes that began with garbage.
// Only Thread, event and ACL starts are candidates; the candidate must end
// exactly at the end of the data for events. Used on the reading thread only.
class HciPacketRescuer {
 public:
  // `connections` (not owned, may be null) tells which ACL handles exist.
  explicit HciPacketRescuer(ConnectionTracker* connections = nullptr);

  // Offset of the first plausible packet start, or data.size() when none.
  size_t FindValidPacketOffset(std::span<const uint8_t> data);

 private:
  bool IsValidEvent(std::span<const uint8_t> candidate);

  ConnectionTracker* const connections_;
  std::unique_ptr<VendorPacketValidatorInterface> validator_;
};

}  // namespace bluetooth_hal::transport
