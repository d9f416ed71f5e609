#pragma once

#include <cstdint>

namespace bluetooth_hal::transport {

// Transport identifiers. Vendor transports registered at start-up use 100-199.
enum class TransportType : int32_t {
  kUartH4 = 1,
  kVendorStart = 100,
  kVendorEnd = 199,
  kUnknown = 1000,
};

}  // namespace bluetooth_hal::transport
