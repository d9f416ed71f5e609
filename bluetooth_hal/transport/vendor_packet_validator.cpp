/*
 * Supplies validators for vendor-specific events, from the installed vendor factory or else a
 * default that rejects everything. One mutex guards the factory for both installing and creating.
 */
#include "bluetooth_hal/transport/vendor_packet_validator.h"

#include <mutex>

namespace bluetooth_hal::transport {
namespace {

class DefaultVendorPacketValidator : public VendorPacketValidatorInterface {
 public:
  bool IsValidVendorSpecificEvent(std::span<const uint8_t> /*data*/) override { return false; }
};

std::mutex& FactoryMutex() {
  static std::mutex* const kMutex = new std::mutex();
  return *kMutex;
}

VendorPacketValidatorInterface::Factory& VendorFactory() {
  static auto* const kFactory = new VendorPacketValidatorInterface::Factory();
  return *kFactory;
}

}  // namespace

std::unique_ptr<VendorPacketValidatorInterface> VendorPacketValidatorInterface::Create() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // The factory runs with the mutex held, so it must not call Create or SetVendorFactory. Its
  // result is passed on unchanged, even when null.
  if (VendorFactory()) return VendorFactory()();
  return std::make_unique<DefaultVendorPacketValidator>();
}

void VendorPacketValidatorInterface::SetVendorFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  VendorFactory() = std::move(factory);
}

}  // namespace bluetooth_hal::transport
