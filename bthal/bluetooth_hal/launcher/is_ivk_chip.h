#pragma once

namespace bluetooth_hal::transport {

// True when "ro.boot.cdt_hwid" begins with "0x0007" (the co-processor chip
// generation). Reads the property on every call.
bool IsIvkChip();

}  // namespace bluetooth_hal::transport
