#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace bluetooth_hal::transport {

// Decides whether bytes starting with 04 FF form a valid vendor-specific
// event. The default validator accepts none.
class VendorPacketValidatorInterface {
 public:
  using Factory = std::function<std::unique_ptr<VendorPacketValidatorInterface>()>;

  virtual ~VendorPacketValidatorInterface() = default;
  virtual bool IsValidVendorSpecificEvent(std::span<const uint8_t> data) = 0;

  // The vendor factory's validator when one is set, else the default one.
  static std::unique_ptr<VendorPacketValidatorInterface> Create();
  // Installs the process-wide vendor factory (an empty one removes it).
  static void SetVendorFactory(Factory factory);
};

}  // namespace bluetooth_hal::transport
